// Page loading and the script engine entries of the page host.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "host/js_host.h"
#include "host/script.h"
#include "ui_support.h"

namespace vel::ui {
namespace {

using test::joined_log;
using test::load;
using test::log_of;
using test::make_ui;

// A string shorter than the prefix simply compares unequal: substr clamps the length to what is
// left, so no length check is needed before the call.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Owns a fresh folder for the length of one test. Tests declare it before the Ui that reads from
// it, so the Ui is destroyed first and the files outlive it.
class TempFolder {
 public:
  TempFolder() {
    std::random_device rd;
    // The random number together with the process id keeps test processes running at the same time
    // out of each other's folders.
    path_ = std::filesystem::temp_directory_path() /
            ("vel-ui-host-" + std::to_string(rd()) + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  // The stream is a temporary, so the text is flushed and the file closed when the statement ends,
  // before a page load can read it. It creates no folders: a name such as "js/a.js" needs "js" to
  // exist first.
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Test builds keep the engine's assertions: a value nobody freed must stop the
// program when its runtime goes, or leaks in the host would pass unnoticed.
TEST(EngineHygiene, LeakedValueAbortsTheRuntimeTeardown) {
  // In this style the child process starts the test binary again and runs just this test, instead
  // of carrying on from a fork of a process that may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The context is released properly, so the object is the one thing still held when
  // JS_FreeRuntime checks its list. The pattern is matched against what the dying child prints,
  // which includes the text of the failed assertion.
  EXPECT_DEATH(
      {
        JSRuntime* rt = JS_NewRuntime();
        JSContext* ctx = JS_NewContext(rt);
        JSValue leaked = JS_NewObject(ctx);
        (void)leaked;
        JS_FreeContext(ctx);
        JS_FreeRuntime(rt);
      },
      "gc_obj_list");
}

TEST(UiCreate, RefusesAFontThatIsNotAFont) {
  auto fonts = builtin_font_files();
  // One entry is spoilt and the others stay as built in, so the refusal can only come from these
  // four bytes.
  fonts[2] = {1, 2, 3, 4};
  auto r = Ui::create(std::move(fonts));
  ASSERT_FALSE(r);
}

// A script element of type text/plain is data, not code, so it must not start an engine either.
// Every entry then has to cope with a null js: the host call gives 0 and a tick asks for nothing,
// however far the time jumps.
TEST(UiLoad, PageWithoutScriptsRunsWithoutAnEngine) {
  auto ui = load("<p>hi</p><script type=\"text/plain\">x</script>");
  EXPECT_EQ(ui->js, nullptr);
  EXPECT_EQ(ui->host_call("state", "{}"), 0);
  EXPECT_FALSE(ui->tick(0.0));
  EXPECT_FALSE(ui->tick(1e9));
  EXPECT_TRUE(ui->log.lines.empty()) << joined_log(*ui);
}

TEST(UiLoad, ThrowNamesThePageLine) {
  // The script starts on page line 10; the throw is on its first line.
  std::string page = std::string(9, '\n') + "<script>throw new Error(\"boom\")</script>";
  auto ui = load(page);
  ASSERT_NE(ui->js, nullptr);
  auto lines = log_of(*ui);
  ASSERT_EQ(lines.size(), 1u) << joined_log(*ui);
  EXPECT_TRUE(starts_with(lines[0], "[js error] Error: boom\n")) << lines[0];
  EXPECT_NE(lines[0].find("page.html:10"), std::string::npos) << lines[0];
  // The stack text ends in a line feed of its own, which has to be trimmed before the line is
  // stored.
  EXPECT_NE(lines[0].back(), '\n');
}

// Each case is followed by a second script that logs. Exactly two lines therefore show both that
// the throw gave one entry and that the engine was still usable afterwards.
TEST(UiLoad, ThrownValuesBecomeOneLineEach) {
  struct Case {
    const char* script;
    const char* line;
  };
  const Case cases[] = {
      {"throw 7", "[js error] 7"},
      {"throw null", "[js error] null"},
      // A value whose string form throws is still reported, and nothing escapes.
      {"throw {toString() { throw new Error('no') }}", "[js error] <unprintable>"},
      // A stack that is only white space adds nothing.
      {"throw {toString() { return 'x' }, stack: ' \\n '}", "[js error] x"},
      {"throw {toString() { return 'x' }, get stack() { throw 1 }}", "[js error] x"},
      {"throw {toString() { return 'x' }, stack: 'at y  \\n\\n'}", "[js error] x\nat y"},
      {"this is not javascript", "[js error] SyntaxError"},
  };
  for (const Case& c : cases) {
    auto ui =
        load(std::string("<script>") + c.script + "</script><script>console.log('next')</script>");
    auto lines = log_of(*ui);
    ASSERT_EQ(lines.size(), 2u) << c.script << "\n" << joined_log(*ui);
    EXPECT_TRUE(starts_with(lines[0], c.line)) << c.script << ": " << lines[0];
    // The wording after SyntaxError belongs to the engine, so that case is held to its prefix; the
    // others must match to the last character, which also proves that nothing was appended.
    if (std::string_view(c.line) != "[js error] SyntaxError") {
      EXPECT_EQ(lines[0], c.line);
    }
    EXPECT_EQ(lines[1], "[js] next");
  }
}

TEST(UiLoad, EndlessLoopIsCutAndTheNextScriptRuns) {
  auto start = std::chrono::steady_clock::now();
  // The second script needs 300 ms: it only finishes with a fresh deadline of its own.
  auto ui = load(
      "<script>for(;;){}</script>"
      "<script>const t = Date.now(); while (Date.now() - t < 300) {} "
      "console.log('after')</script>");
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto lines = log_of(*ui);
  ASSERT_EQ(lines.size(), 2u) << joined_log(*ui);
  EXPECT_TRUE(starts_with(lines[0], "[js error] InternalError: interrupted")) << lines[0];
  EXPECT_EQ(lines[1], "[js] after");
  // Stopped by the 2 s deadline, not earlier.
  EXPECT_GE(s, 2.0);
}

TEST(UiLoad, PendingJobsAreCappedPerEntry) {
#if defined(__SANITIZE_ADDRESS__)
  // The unoptimised, instrumented engine cannot run 100,000 jobs inside the 2 s deadline.
  GTEST_SKIP() << "needs an optimised engine";
#endif
  // The direct call makes c 1 and queues one job; each job adds 1 and queues the next. After
  // 100,000 jobs c is 100001, with one job still waiting. That job is kept, not dropped, so the
  // next entry carries on from it and the second read gives 200001.
  auto ui = load("<script>var c = 0; function f() { c++; Promise.resolve().then(f) } f()</script>");
  // The load ran 100,000 jobs; this entry reads c before its own jobs run another 100,000.
  EXPECT_EQ(eval_to_text(*ui, "c").value(), "100001");
  EXPECT_EQ(eval_to_text(*ui, "c").value(), "200001");
}

// Jobs of one entry share its deadline. The second job needs 1000 ms, far more than the 50 ms left
// to it, so it must be interrupted as well. With a new 2 s deadline it would finish and log
// "done", which the check of the lines would catch.
TEST(UiLoad, InterruptedJobLeavesTheRestOfTheEntry50Ms) {
  auto start = std::chrono::steady_clock::now();
  auto ui = load(
      "<script>Promise.resolve().then(() => { for (;;) {} });"
      "Promise.resolve().then(() => { const t = Date.now(); while (Date.now() - t < 1000) {} "
      "console.log('done') })"
      "</script>");
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto lines = log_of(*ui);
  ASSERT_EQ(lines.size(), 2u) << joined_log(*ui);
  for (const std::string& l : lines)
    EXPECT_TRUE(starts_with(l, "[js error] promise job: InternalError: interrupted")) << l;
  // 2 s for the first job, about 50 ms for the second, which never gets to its second.
  EXPECT_LT(s, 3.5);
}

TEST(UiLoad, LogKeepsTheLast256Lines) {
  auto ui = load("<script>for (let i = 0; i < 300; i++) console.log('line ' + i)</script>");
  auto lines = log_of(*ui);
  ASSERT_EQ(lines.size(), 256u);
  EXPECT_EQ(lines.front(), "[js] line 44");
  EXPECT_EQ(lines.back(), "[js] line 299");
}

// The same page is loaded twice, first without a base folder and then with one. In both runs a
// script that cannot be read logs an error in its place and the inline script after it still runs.
TEST(UiLoad, ScriptFilesComeFromThePageFolder) {
  const std::string page =
      "<script src=\"js/a.js\"></script><script "
      "src=\"missing.js\"></script><script>console.log('inline')</script>";
  {
    auto ui = load(page);
    auto lines = log_of(*ui);
    ASSERT_EQ(lines.size(), 3u) << joined_log(*ui);
    EXPECT_EQ(lines[0], "[js error] <script src=\"js/a.js\">: " + std::string(ERR_NO_BASE_FOLDER));
    EXPECT_EQ(lines[1],
              "[js error] <script src=\"missing.js\">: " + std::string(ERR_NO_BASE_FOLDER));
    EXPECT_EQ(lines[2], "[js] inline");
  }
  TempFolder dir;
  std::filesystem::create_directories(dir.path() / "js");
  dir.write("js/a.js", "console.log('from file');\nthrow new Error('second line')");
  auto ui = make_ui();
  // The folder has to be set before load_html, because script files are read and run during the
  // load.
  ui->set_base_dir(dir.path());
  ui->load_html(page);
  auto lines = log_of(*ui);
  // Four lines from three scripts: a.js gives two, its own log line and then its throw.
  ASSERT_EQ(lines.size(), 4u) << joined_log(*ui);
  EXPECT_EQ(lines[0], "[js] from file");
  // A file script counts its lines from 1 under its own name.
  EXPECT_TRUE(starts_with(lines[1], "[js error] Error: second line\n")) << lines[1];
  EXPECT_NE(lines[1].find("js/a.js:2"), std::string::npos) << lines[1];
  EXPECT_TRUE(starts_with(lines[2], "[js error] <script src=\"missing.js\">: ")) << lines[2];
  EXPECT_EQ(lines[3], "[js] inline");
  // The list holds the names that were asked for, in page order, including the one that could not
  // be read.
  EXPECT_EQ(ui->folder.loaded_files, (std::vector<std::string>{"js/a.js", "missing.js"}));
}

// Rejections are judged once the entry's jobs have run, not at the moment they happen; that is why
// a catch added by a later job still silences one. An expected line ending in a line feed is only
// a prefix, any other must match in full.
TEST(UiLoad, OnlyUnhandledRejectionsAreLogged) {
  struct Case {
    const char* script;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"Promise.reject(new Error('x'))", {"[js error] unhandled promise rejection: Error: x\n"}},
      {"Promise.reject(1)", {"[js error] unhandled promise rejection: 1"}},
      {"Promise.reject(1).catch(() => {})", {}},
      {"(async () => { try { await Promise.reject(new Error('x')) } catch (e) {} })()", {}},
      // Handled in a later job of the same entry still counts as handled.
      {"const p = Promise.reject(2); Promise.resolve().then(() => p.catch(() => {}))", {}},
      {"(async () => { throw 'late' })()", {"[js error] unhandled promise rejection: late"}},
      {"Promise.resolve().then(() => { throw 3 })", {"[js error] unhandled promise rejection: 3"}},
  };
  for (const Case& c : cases) {
    auto ui = load(std::string("<script>") + c.script + "</script>");
    auto lines = log_of(*ui);
    // This has to stop the test on a mismatch, since the loop below indexes c.lines by the number
    // of logged lines.
    ASSERT_EQ(lines.size(), c.lines.size()) << c.script << "\n" << joined_log(*ui);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // An Error reason carries its stack after the line feed.
      EXPECT_TRUE(starts_with(lines[i], c.lines[i])) << c.script << ": " << lines[i];
      if (c.lines[i].back() != '\n') {
        EXPECT_EQ(lines[i], c.lines[i]) << c.script;
      }
    }
  }
}

// The first prelude compiles and throws when it is called, the second does not even compile. Both
// must end the same way: the cause is logged, then the failed start, and no script of the page
// runs while its elements are still parsed and drawn.
TEST(UiLoad, BrokenPreludeLeavesAPageWithoutScripts) {
  struct Case {
    const char* prelude;
    const char* first;
  };
  const Case cases[] = {
      {"(function (d) { throw new Error('bad prelude') })",
       "[js error] prelude: Error: bad prelude"},
      {"syntax error here", "[js error] prelude: SyntaxError"},
  };
  for (const Case& c : cases) {
    auto ui = make_ui();
    // Set before load_html, which is where the engine is started and the prelude run.
    ui->prelude = c.prelude;
    ui->load_html("<p id=a>text</p><script>console.log('never')</script>");
    auto lines = log_of(*ui);
    ASSERT_EQ(lines.size(), 2u) << joined_log(*ui);
    EXPECT_TRUE(starts_with(lines[0], c.first)) << lines[0];
    EXPECT_EQ(lines[1], "[js error] could not start the JS engine");
    EXPECT_EQ(ui->js, nullptr);
    EXPECT_EQ(ui->host_call("state", "{}"), 0);
    EXPECT_TRUE(ui->document.find_by_id("a"));
    EXPECT_TRUE(ui->render(40, 20));
  }
}

// Fills the state by hand, then loads a page without scripts. What refers to nodes or boxes of the
// old page must be gone, while the log, the clicked ids, the scroll offsets and the state of the
// pointer must survive.
TEST(UiLoad, SecondPageReplacesTheFirstAndKeepsWhatThePartKeeps) {
  auto ui = load("<script>console.log('first')</script>");
  ASSERT_NE(ui->js, nullptr);
  ui->messages.push_back("old\n{}");
  ui->clicked_ids.push_back("button");
  ui->scroll_offsets[3] = 12.0f;
  ui->hover = 1;
  ui->active = 1;
  // Cleared here so that finding it true after the load proves that the load set it.
  ui->full_repaint = false;
  ui->render(40, 20);
  ui->pointer(5, 5, 2);
  ui->context_target = 1;
  ui->drag = ScrollDrag{1, 1, 0.0f, 0.0f, 0.0f, 0.0f, 1};
  ui->load_html("<p>second</p>");
  EXPECT_EQ(ui->root_box, nullptr);
  EXPECT_FALSE(ui->last_frame);
  EXPECT_FALSE(ui->context_target);
  EXPECT_EQ(ui->drag.active, 0u);
  EXPECT_EQ(ui->buttons, 2u);
  EXPECT_EQ(ui->last_pointer_x, 5.0f);
  EXPECT_TRUE(ui->damage);
  // No stale box tree: nothing is under the pointer until the next render.
  EXPECT_FALSE(ui->pointer(5, 5, 0));
  EXPECT_EQ(ui->js, nullptr);
  EXPECT_TRUE(ui->messages.empty());
  EXPECT_FALSE(ui->hover);
  EXPECT_FALSE(ui->active);
  EXPECT_TRUE(ui->full_repaint);
  EXPECT_EQ(log_of(*ui), std::vector<std::string>{"[js] first"});
  EXPECT_EQ(ui->clicked_ids.size(), 1u);
  EXPECT_EQ(ui->scroll_offsets.at(3), 12.0f);
}

// Each rule's colour tells where it came from: 010101 is the linked file, the others are the style
// elements in page order. The link stands between the second and the third, so its rule must be
// third in the sheet; appended at the end it would wrongly win over 000003.
TEST(UiLoad, StyleLinksTakeTheirPlaceBetweenStyleElements) {
  TempFolder dir;
  dir.write("l.css", "p { color: #010101 }");
  auto ui = make_ui();
  ui->set_base_dir(dir.path());
  ui->load_html(
      "<style>p { color: #000001 }</style><style>p { color: #000002 }</style>"
      "<link rel=stylesheet href=l.css><style>p { color: #000003 }</style><p>x</p>");
  std::vector<std::string> order;
  for (const Rule& r : ui->stylesheet) order.push_back(r.declarations.at(0).value);
  EXPECT_EQ(order, (std::vector<std::string>{"#000001", "#000002", "#010101", "#000003"}));
}

// Only the error prefix is checked, so the test does not depend on how the engine words it. The
// second script shows that the engine can still allocate and run after the failure.
TEST(UiLoad, MemoryLimitSurfacesAsAnException) {
  auto ui = load(
      "<script>let a = []; for (;;) a.push(new Array(100000).fill(1))</script>"
      "<script>console.log('alive')</script>");
  auto lines = log_of(*ui);
  ASSERT_EQ(lines.size(), 2u) << joined_log(*ui);
  EXPECT_TRUE(starts_with(lines[0], "[js error] ")) << lines[0];
  EXPECT_EQ(lines[1], "[js] alive");
}

// The + 1 after the call keeps every frame alive, so the recursion really uses up stack. It must
// end as a script exception, not as a crash of the process.
TEST(UiLoad, DeepRecursionIsStoppedByTheStackLimit) {
  auto ui = load(
      "<script>function f(n) { return f(n + 1) + 1 } "
      "f(0)</script><script>console.log('alive')</script>");
  auto lines = log_of(*ui);
  ASSERT_EQ(lines.size(), 2u) << joined_log(*ui);
  EXPECT_TRUE(starts_with(lines[0], "[js error] RangeError")) << lines[0];
  EXPECT_EQ(lines[1], "[js] alive");
}

TEST(UiLoad, NulBytesInScriptsBecomeBlanks) {
  using namespace std::string_literals;
  // The s suffix keeps the length of the literal; as a plain C string the page would end at the
  // NUL and the script would lose its second half.
  auto ui = load("<script>console.log('a\0b')</script>"s);
  EXPECT_EQ(log_of(*ui), std::vector<std::string>{"[js] a b"});
}

}  // namespace
}  // namespace vel::ui
