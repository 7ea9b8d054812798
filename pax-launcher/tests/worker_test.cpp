// The update run, the worker and the self-update in-process, against the loopback server.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "error_of.h"
#include "loopback_server.h"
#include "patch.h"
#include "sha.h"

namespace fs = std::filesystem;

namespace {

// Expected word for word in two tests: for a manifest answered with status 503 and for a manifest
// that was not put on the server.
const std::string UNREACHABLE = "ติดต่อเซิร์ฟเวอร์อัปเดตไม่ได้ — เช็กอินเทอร์เน็ตแล้วกดลองใหม่";
const std::string OLD_BUILD = "#!/bin/sh\nexit 0\n";
// The relaunch test reads this script's output, its argument count, from the working folder. The
// rename puts `relaunched` in place complete, so a test polling for the name cannot read a
// half-written file.
const std::string NEW_BUILD =
    "#!/bin/sh\necho \"$#\" > relaunched.tmp && mv relaunched.tmp relaunched\n";

std::string hex(const std::string& s) { return vel::digest_hex(vel::sha256(s)); }

std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (!e.is_directory()) out.push_back(fs::relative(e.path(), dir).string());
  std::sort(out.begin(), out.end());
  return out;
}

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    app = server.tmp() / "app";
    fs::create_directories(app);
    exe = app / "tavrin.exe";
    std::ofstream(exe, std::ios::binary) << OLD_BUILD;
    // A mode that a newly created file would hardly get by default, so finding it again on the new
    // build shows that it was carried over.
    fs::permissions(exe, fs::perms(0750));
    config = std::make_shared<const pax::LauncherConfig>(
        pax::LauncherConfig{server.origin() + "/patch", "test", app});
  }
  // Size and digest come from the content, so these entries pass verification; tests that need a
  // wrong one write their own JSON. Paths are pasted in unescaped, so a quote or backslash in one
  // would break the JSON.
  void publish_manifest(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string json = R"({"version":"7","server":"gs:1","files":[)";
    for (std::size_t i = 0; i < files.size(); ++i) {
      server.put("/patch/test/files/" + files[i].first, files[i].second);
      json += (i ? "," : "") + std::string(R"({"p":")") + files[i].first + R"(","s":)" +
              std::to_string(files[i].second.size()) + R"(,"h":")" + hex(files[i].second) + R"("})";
    }
    server.put("/patch/test/manifest.json", json + "]}");
  }
  // Nothing ties the claimed digest to the build, so the caller must pass the matching one for an
  // update to succeed. `file` is relative to /patch, whereas the manifest and game files live
  // under /patch/test.
  void offer_build(const std::string& build, const std::string& claimed_digest) {
    server.put("/patch/builds/next.bin", build);
    server.put("/patch/launcher.json",
               R"({"sha256":")" + claimed_digest + R"(","file":"builds/next.bin"})");
  }

  pax::testing::LoopbackServer server;
  fs::path app, exe;
  pax::SharedConfig config;
  pax::SharedState state = pax::make_shared_state();
  pax::QuitFlag quit = std::make_shared<pax::Locked<bool>>(false);
};

TEST_F(Engine, RunReportsProgressAndFinalState) {
  publish_manifest({{"a.txt", "alpha"}, {"d/b.txt", std::string(300'000, 'b')}});
  const auto run = pax::run_update(*config, state);
  ASSERT_TRUE(run) << paxtest::error_of(run);
  const auto s = state->read();
  EXPECT_EQ(s.phase, "ready");
  EXPECT_EQ(s.text, "พร้อมเล่น");
  EXPECT_EQ(s.total, 300'005u);
  EXPECT_EQ(s.done, s.total);
  EXPECT_EQ(s.version, "7");
  EXPECT_EQ(s.server, "gs:1");
  EXPECT_EQ(listing(app / "game"), (std::vector<std::string>{".state.json", "a.txt", "d/b.txt"}));

  // Nothing to fetch: download with total 0, then ready.
  const auto again = pax::run_update(*config, state);
  ASSERT_TRUE(again) << paxtest::error_of(again);
  EXPECT_EQ(state->read().total, 0u);
  EXPECT_EQ(state->read().done, 0u);
}

// The run works on a second thread while this one watches the record, which catches the counters
// in the middle of a file: the server sends 20,000 bytes of d/b.bin, then stalls.
TEST_F(Engine, ProgressDuringADownload) {
  publish_manifest({{"a.txt", "alpha"}, {"d/b.bin", std::string(50'000, 'b')}});
  server.set_rules(R"({"/patch/test/files/d/b.bin": {"stall_after": 20000, "stall_seconds": 2}})");
  std::optional<pax::UpdateOutcome> outcome;
  std::thread run([&] { outcome.emplace(pax::run_update(*config, state)); });
  pax::LauncherState seen;
  // Up to 1,000 looks 5 ms apart cover at least 5 seconds, more than the 2 second stall. The
  // awaited value is 5 bytes of a.txt plus 20,000 of the stalled file. If it does not show, `seen`
  // keeps the last snapshot for the checks below.
  for (int i = 0; i < 1000; ++i) {
    seen = state->read();
    if (seen.done == 20'005) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Joined before the checks: `outcome` is written by the thread, and an ASSERT that returned
  // early with the thread still joinable would end the program.
  run.join();
  EXPECT_EQ(seen.phase, "download");
  EXPECT_EQ(seen.text, "กำลังโหลด 2/2 · d/b.bin");
  EXPECT_EQ(seen.total, 50'005u);
  EXPECT_EQ(seen.done, 20'005u);
  ASSERT_TRUE(outcome);
  const std::string error = paxtest::error_of(*outcome);
  EXPECT_TRUE(error.starts_with("เน็ตหลุดระหว่างโหลด: ")) << error;
  // The failure leaves the counters where they were.
  EXPECT_EQ(state->read().done, 20'005u);
  EXPECT_EQ(state->read().total, 50'005u);
}

TEST_F(Engine, FailureKeepsVersionAndCounters) {
  publish_manifest({{"a.txt", "alpha"}});
  ASSERT_TRUE(pax::run_update(*config, state));
  server.set_rules(R"({"/patch/test/manifest.json": {"status": 503}})");
  const auto failed = pax::run_update(*config, state);
  EXPECT_EQ(paxtest::error_of(failed), UNREACHABLE);
  // run_update leaves the phase it failed in; turning it into `error` is the worker's part, as
  // WorkerOutcomes shows.
  EXPECT_EQ(state->read().phase, "check");
  EXPECT_EQ(state->read().version, "7");
}

// Each bad path must end the run with an error quoting the decoded path, before a game folder
// exists.
TEST_F(Engine, RefusedPathsFetchAndWriteNothing) {
  using namespace std::string_literals;
  struct Case {
    std::string json_path;  // as written inside the manifest's JSON string
    std::string refused;    // as the reader decodes it
  };
  // The `s` suffix keeps the bytes after the NUL; a plain literal would end at evil.txt. The split
  // literal keeps \x01 from swallowing the b as a further hex digit. `x..y` has no component equal
  // to `..` and is refused all the same, and `\\share` is JSON for a single leading backslash.
  const std::vector<Case> cases = {
      {R"(evil.txt\u0000.bak)", "evil.txt\0.bak"s},
      {R"(a\u0001b)",
       "a\x01"
       "b"},
      {R"(sub/new\nline)", "sub/new\nline"},
      {R"(del\u007f)", "del\x7f"},
      {"../up", "../up"},
      {"x..y", "x..y"},
      {"/abs", "/abs"},
      {R"(\\share)", "\\share"},
      {"c:x", "c:x"},
      {"", ""},
      {"./.", "./."},
  };
  server.put("/patch/test/files/ok.txt", "x");
  for (const auto& c : cases) {
    // A good entry first: the refusal still comes before any download.
    server.put("/patch/test/manifest.json",
               R"({"version":"7","server":"s","files":[{"p":"ok.txt","s":1,"h":")" + hex("x") +
                   R"("},{"p":")" + c.json_path + R"(","s":1,"h":")" + hex("x") + R"("}]})");
    const auto run = pax::run_update(*config, state);
    EXPECT_EQ(paxtest::error_of(run), "รายการไฟล์ผิดรูป: " + c.refused) << c.json_path;
    EXPECT_FALSE(fs::exists(app / "game")) << c.json_path;
  }
  for (const auto& r : server.requests()) EXPECT_EQ(r.find("/files/"), std::string::npos) << r;
}

// How often the server was asked for the game file `p`.
std::size_t fetches(const pax::testing::LoopbackServer& server, const std::string& p) {
  std::size_t n = 0;
  for (const auto& r : server.requests()) n += r == "/patch/test/files/" + p;
  return n;
}

// Both end up in line-based outputs (the RESULT line, the game's login file).
TEST_F(Engine, ControlCharactersInVersionOrServerAreRefused) {
  struct Case {
    std::string version, server;  // as written inside the manifest's JSON strings
    std::string error;            // empty: accepted
  };
  const std::string refused = "รายการไฟล์ผิดรูป: ";
  // The controls arrive both as JSON escapes and as raw bytes. C2 9F is U+009F, the last of the C1
  // range, and is refused; C2 A0 is U+00A0, one further, and is accepted.
  const std::vector<Case> cases = {
      {R"(1\nRESULT ok)", "gs:1", refused + "version"},
      {"1", R"(gs:1\r)", refused + "server"},
      {R"(\u0000)", "gs:1", refused + "version"},
      {"1", R"(gs\t1)", refused + "server"},
      {"1\x7f", "gs:1", refused + "version"},
      {"1", R"(gs\u0085)", refused + "server"},  // C1 NEL
      {"\xc2\x9f", "gs:1", refused + "version"},
      {R"(1\n)", R"(\n)", refused + "version"},  // the first field found names the fault
      {"1\xc2\xa0ไทย", "gs:1 \xc2\xa0", ""},     // no-break space and Thai are text
  };
  server.put("/patch/test/files/a.txt", "alpha");
  for (const auto& c : cases) {
    std::error_code ec;
    // Starts each case without a game folder, so its existence afterwards tells whether this case
    // wrote one.
    fs::remove_all(app / "game", ec);
    server.put("/patch/test/manifest.json",
               R"({"version":")" + c.version + R"(","server":")" + c.server +
                   R"(","files":[{"p":"a.txt","s":5,"h":")" + hex("alpha") + R"("}]})");
    auto fresh = pax::make_shared_state();
    const auto run = pax::run_update(*config, fresh);
    EXPECT_EQ(paxtest::error_of(run), c.error) << c.version << " / " << c.server;
    EXPECT_EQ(fs::exists(app / "game"), c.error.empty()) << c.version << " / " << c.server;
  }
  // Of the nine cases just the last is accepted, so one fetch in total shows that the refusals
  // came before the download.
  EXPECT_EQ(fetches(server, "a.txt"), 1u);
}

TEST_F(Engine, AFifoIsNeitherAGameFileNorTheCache) {
  publish_manifest({{"empty.bin", ""}, {"a.txt", "alpha"}});
  fs::create_directories(app / "game");
  // A size of 0 matches the manifest, so the FIFO would be hashed; the cache is read.
  ASSERT_EQ(::mkfifo((app / "game/empty.bin").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((app / "game/.state.json").c_str(), 0644), 0);
  ::alarm(60);
  // Opening a FIFO for reading waits for a writer, and none comes here. The alarm turns such a
  // hang into the end of the process after 60 seconds and is cancelled once the run returns.
  const auto run = pax::run_update(*config, state);
  ::alarm(0);
  ASSERT_TRUE(run) << paxtest::error_of(run);
  EXPECT_TRUE(fs::is_regular_file(app / "game/empty.bin"));
  EXPECT_EQ(fs::file_size(app / "game/empty.bin"), 0u);
  EXPECT_EQ(pax::read_cache(app / "game/.state.json").size(), 2u);
  EXPECT_EQ(fetches(server, "empty.bin"), 1u);
}

TEST_F(Engine, LinksInTheGameFolderNeverTakeWritesOutOfIt) {
  publish_manifest({{"a.txt", "alpha"}, {"sub/g.bin", "gamma"}});
  const fs::path out = server.tmp() / "outside";
  fs::create_directories(out);
  std::ofstream(out / "victim") << "outside";
  // The folder listing catches new files beside the victim, which its unchanged content would not
  // reveal; `name` says which of the three layouts failed.
  const auto outside_untouched = [&](const char* name) {
    std::vector<std::string> seen;
    for (const auto& e : fs::directory_iterator(out)) seen.push_back(e.path().filename().string());
    EXPECT_EQ(seen, std::vector<std::string>{"victim"}) << name;
    EXPECT_EQ(pax::testing::slurp(out / "victim"), "outside") << name;
  };

  // The cache file is a link leading out: replaced, not written through.
  fs::create_directories(app / "game");
  fs::create_symlink(out / "victim", app / "game/.state.json");
  auto run = pax::run_update(*config, state);
  EXPECT_TRUE(run) << paxtest::error_of(run);
  outside_untouched(".state.json");
  // symlink_status looks at the entry itself. A plain is_regular_file on the path would follow a
  // surviving link to the victim and pass.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(app / "game/.state.json")));
  EXPECT_EQ(pax::read_cache(app / "game/.state.json").size(), 2u);

  // A subfolder is a link leading out: that file is refused as unwritable.
  fs::remove_all(app / "game");
  fs::create_directories(app / "game");
  fs::create_directory_symlink(out, app / "game/sub");
  run = pax::run_update(*config, state);
  EXPECT_EQ(paxtest::error_of(run), "เขียนไฟล์ไม่ได้: Too many levels of symbolic links (os error 40)");
  outside_untouched("sub");
  EXPECT_EQ(pax::testing::slurp(app / "game/a.txt"), "alpha");

  // The game folder itself may be a link; links that stay inside it work.
  fs::remove_all(app / "game");
  // remove_all deleted the `sub` link itself and not its target, and it freed the name `game` for
  // a link.
  const fs::path moved = server.tmp() / "elsewhere/game";
  fs::create_directories(moved / "real");
  fs::create_directory_symlink(moved, app / "game");
  fs::create_directory_symlink(moved / "real", moved / "sub");
  run = pax::run_update(*config, state);
  EXPECT_TRUE(run) << paxtest::error_of(run);
  // The path game/sub/g.bin resolves through both links: `game` to elsewhere/game, then `sub` to
  // its `real`.
  EXPECT_EQ(pax::testing::slurp(moved / "real/g.bin"), "gamma");
  EXPECT_EQ(pax::read_cache(moved / ".state.json").size(), 2u);
  outside_untouched("game folder link");
}

// Rewriting the whole cache after every file makes a fresh install quadratic.
TEST_F(Engine, TheCacheIsWrittenAboutOnceASecondAndAtTheEnd) {
  std::vector<std::pair<std::string, std::string>> files;
  // In the watched folder itself, so that the cache writes are not merged into one event.
  for (int i = 0; i < 400; ++i) files.push_back({"f" + std::to_string(i), "x"});
  publish_manifest(files);
  fs::create_directories(app / "game");
  // Non-blocking, so that the read loop below ends once the queue is empty instead of waiting for
  // another event. A watch needs an existing folder, which is why `game` is created before the
  // run.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, (app / "game").c_str(), IN_CLOSE_WRITE), 0);
  const auto start = std::chrono::steady_clock::now();
  const auto run = pax::run_update(*config, state);
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(run) << paxtest::error_of(run);
  std::size_t writes = 0;
  // Events are read in place, so the buffer needs their alignment. Each is a header followed by
  // `len` bytes of name, hence the step over both together.
  alignas(inotify_event) char buf[64 * 1024];
  for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;)
    for (char* p = buf; p < buf + n;
         p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
      writes += std::string_view(reinterpret_cast<inotify_event*>(p)->name).starts_with(".state.");
  ::close(watch);
  EXPECT_GE(writes, 1u);
  // The bound grows with the run time, so a slow machine does not fail it: a run of 0.5 s may
  // write twice, while 400 writes would need over six minutes.
  EXPECT_LE(static_cast<double>(writes), seconds + 2) << seconds << " s";
  EXPECT_EQ(pax::read_cache(app / "game/.state.json").size(), files.size());
}

TEST_F(Engine, AWrongManifestSizeIsFetchedEveryRunAndDroppedEntriesStayCached) {
  server.put("/patch/test/files/a.txt", "alpha");
  server.put("/patch/test/files/b.txt", "beta");
  // a.txt claims 999 bytes for a content of 5, but with the right digest, so the download still
  // passes the check.
  const std::string a = R"({"p":"a.txt","s":999,"h":")" + hex("alpha") + R"("})";
  const std::string b = R"({"p":"b.txt","s":4,"h":")" + hex("beta") + R"("})";
  server.put("/patch/test/manifest.json",
             R"({"version":"7","server":"s","files":[)" + a + "," + b + "]}");
  ASSERT_TRUE(pax::run_update(*config, state));
  EXPECT_EQ(state->read().total, 1003u);
  EXPECT_EQ(state->read().done, 1003u);  // the manifest's sizes, not the bytes received

  // The local size never equals 999, so the file is never hashed, only fetched again.
  server.put("/patch/test/manifest.json", R"({"version":"8","server":"s","files":[)" + a + "]}");
  ASSERT_TRUE(pax::run_update(*config, state));
  EXPECT_EQ(fetches(server, "a.txt"), 2u);
  EXPECT_EQ(fetches(server, "b.txt"), 1u);
  const auto cache = pax::read_cache(app / "game/.state.json");
  // The cache records the manifest's size, not the 5 bytes on disk. b.txt is gone from version 8,
  // yet its entry survives from the run before.
  EXPECT_EQ(cache.at("a.txt").size, 999u);
  EXPECT_EQ(cache.at("b.txt").digest, hex("beta"));
}

TEST_F(Engine, DigestsLearnedWithNothingToFetchAreStillCached) {
  fs::create_directories(app / "game");
  // The content is in place without a cache entry, and the server does not have the file, so a run
  // that tried to fetch it would fail.
  std::ofstream(app / "game/a.txt") << "alpha";
  server.put("/patch/test/manifest.json",
             R"({"version":"7","server":"s","files":[{"p":"a.txt","s":5,"h":")" + hex("alpha") +
                 R"("}]})");
  ASSERT_TRUE(pax::run_update(*config, state));
  EXPECT_EQ(fetches(server, "a.txt"), 0u);
  // A run without downloads must write the cache too, or the next one would hash the file again.
  EXPECT_EQ(pax::read_cache(app / "game/.state.json").at("a.txt").digest, hex("alpha"));
}

// Digests are compared as text and digest_hex gives lower case, so an upper-case digest matches
// neither the local file, which is fetched again, nor the download, which is refused.
TEST_F(Engine, AnUpperCaseDigestIsFetchedAndFailsTheCheck) {
  std::string upper = hex("alpha");
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  fs::create_directories(app / "game");
  std::ofstream(app / "game/a.txt") << "alpha";  // current content, yet not the same digest text
  server.put("/patch/test/files/a.txt", "alpha");
  server.put(
      "/patch/test/manifest.json",
      R"({"version":"7","server":"s","files":[{"p":"a.txt","s":5,"h":")" + upper + R"("}]})");
  EXPECT_EQ(paxtest::error_of(pax::run_update(*config, state)), "ไฟล์ที่โหลดมาไม่ครบ (a.txt) — ลองใหม่");
  EXPECT_EQ(fetches(server, "a.txt"), 1u);
}

TEST_F(Engine, PoisonedRecordDoesNotStopTheRun) {
  publish_manifest({{"a.txt", "alpha"}});
  // The exception leaves `write` from inside the callback; the record must remain usable for the
  // run that follows.
  EXPECT_ANY_THROW(state->write([](pax::LauncherState&) { throw std::runtime_error("x"); }));
  EXPECT_TRUE(pax::run_update(*config, state));
  EXPECT_TRUE(fs::exists(app / "game/a.txt"));
}

TEST_F(Engine, DownloadCountsDecodedBytes) {
  // 100,000 equal bytes shrink to a small fraction under gzip, so counting the bytes on the wire
  // would give a far smaller `done`.
  const std::string body(100'000, 'z');
  server.put("/f", body);
  server.set_rules(R"({"/f": {"gzip": true}})");
  pax::net::HttpsClient client(pax::net::trust_anchors());
  const auto got =
      pax::download_verified(client, server.origin() + "/f", hex(body), "x/f", &state, body.size());
  ASSERT_TRUE(got) << paxtest::error_of(got);
  EXPECT_EQ(state->read().done, body.size());
  // A digest of other content fails the check, and the message names just the last part of
  // dir/name.pak.
  const auto bad = pax::download_verified(client, server.origin() + "/f", hex("other"),
                                          "dir/name.pak", nullptr, body.size());
  EXPECT_EQ(paxtest::error_of(bad), "ไฟล์ที่โหลดมาไม่ครบ (name.pak) — ลองใหม่");
  EXPECT_EQ(state->read().done, body.size());  // no state given, nothing counted
}

TEST_F(Engine, SelfUpdateSwapsAndStartsTheNewBuild) {
  offer_build(NEW_BUILD, hex(NEW_BUILD));
  const auto result = pax::self_update(*config, state, exe);
  ASSERT_EQ(result.kind, pax::SelfUpdate::Kind::Relaunched) << result.error;
  EXPECT_EQ(pax::testing::slurp(exe), NEW_BUILD);
  EXPECT_EQ(pax::testing::slurp(app / "tavrin.old"), OLD_BUILD);
  // The mask leaves the nine access bits to compare; without a copied mode the new build might not
  // be executable.
  EXPECT_EQ(fs::status(exe).permissions() & fs::perms::all, fs::perms(0750));
  EXPECT_EQ(state->read().phase, "self");
  EXPECT_EQ(state->read().text, "กำลังอัปเดตตัวเปิดเกม…");
  // Started without arguments in the launcher's folder.
  for (int i = 0; i < 500 && !fs::exists(app / "relaunched"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop gives the child at least 5 seconds to write its file; 0 is the script's count of
  // arguments.
  EXPECT_EQ(pax::testing::slurp(app / "relaunched"), "0\n");
  EXPECT_EQ(listing(app), (std::vector<std::string>{"relaunched", "tavrin.exe", "tavrin.old"}));

  // The next start removes the old twin; the record now matches.
  server.put("/patch/launcher.json",
             R"({"sha256":")" + hex(NEW_BUILD) + R"(","file":"builds/next.bin"})");
  // With equal digests nothing is installed or started, which keeps a fresh build from relaunching
  // itself without end.
  EXPECT_EQ(pax::self_update(*config, state, exe).kind, pax::SelfUpdate::Kind::NotRelaunched);
  EXPECT_FALSE(fs::exists(app / "tavrin.old"));
}

TEST_F(Engine, SelfUpdateWaysOutThatKeepTheExecutable) {
  struct Case {
    const char* name;
    std::string launcher_json;  // empty: none on the server
    pax::SelfUpdate::Kind kind;
    std::string error_prefix;
    const char* phase;
    std::string rules = "{}";
  };
  // The phase shows how far each case got: `check` while the record is being read and compared,
  // `self` once a build is being downloaded. The cap in the last error is 256 MiB, 256 x 1024 x
  // 1024.
  const std::vector<Case> cases = {
      {"no record", "", pax::SelfUpdate::Kind::NotRelaunched, "", "check"},
      {"same digest", R"({"sha256":")" + hex(OLD_BUILD) + R"(","file":"builds/next.bin"})",
       pax::SelfUpdate::Kind::NotRelaunched, "", "check"},
      {"not json", "{\"sha256\":", pax::SelfUpdate::Kind::Failed, "Failed to read JSON: ", "check"},
      {"digest mismatch",
       R"({"sha256":")" + hex("something else") + R"(","file":"builds/next.bin"})",
       pax::SelfUpdate::Kind::Failed, "ไฟล์ที่โหลดมาไม่ครบ (tavrin.new) — ลองใหม่", "self"},
      {"build missing", R"({"sha256":")" + hex("x") + R"(","file":"builds/none.bin"})",
       pax::SelfUpdate::Kind::Failed,
       "โหลด " + server.origin() + "/patch/builds/none.bin ไม่ได้: ", "self"},
      // The record answered, then broke off: a decoding failure, not a missing record.
      {"record cut short", R"({"sha256":")" + hex("x") + R"(","file":"builds/next.bin"})",
       pax::SelfUpdate::Kind::Failed, "Failed to read JSON: ", "check",
       R"({"/patch/launcher.json": {"close_after": 10}})"},
      {"endless build", R"({"sha256":")" + hex("x") + R"(","file":"builds/next.bin"})",
       pax::SelfUpdate::Kind::Failed, "เน็ตหลุดระหว่างโหลด: body exceeds 268435456 bytes", "self",
       R"({"/patch/builds/next.bin": {"endless": true}})"},
  };
  server.put("/patch/builds/next.bin", NEW_BUILD);
  for (const auto& c : cases) {
    std::error_code ec;
    fs::remove(server.root() / "patch/launcher.json", ec);
    if (!c.launcher_json.empty()) server.put("/patch/launcher.json", c.launcher_json);
    server.set_rules(c.rules);
    // An old twin is planted for each case, so the listing at the end of the loop shows that it is
    // removed whichever way the update ends.
    std::ofstream(app / "tavrin.old") << "previous";
    auto fresh = pax::make_shared_state();
    const auto result = pax::self_update(*config, fresh, exe);
    EXPECT_EQ(result.kind, c.kind) << c.name << ": " << result.error;
    EXPECT_TRUE(result.error.starts_with(c.error_prefix)) << c.name << ": " << result.error;
    EXPECT_EQ(fresh->read().phase, c.phase) << c.name;
    EXPECT_EQ(pax::testing::slurp(exe), OLD_BUILD) << c.name;
    EXPECT_EQ(listing(app), std::vector<std::string>{"tavrin.exe"}) << c.name;
  }
}

TEST_F(Engine, SelfUpdateKeepsTheVerifiedBuildWhenTheSwapCannotStart) {
  offer_build(NEW_BUILD, hex(NEW_BUILD));
  fs::create_directories(app / "tavrin.old/busy");  // the old twin's place cannot be taken
  const auto result = pax::self_update(*config, state, exe);
  EXPECT_EQ(result.kind, pax::SelfUpdate::Kind::Failed);
  // EISDIR: a file cannot be renamed over a directory. `busy` keeps the folder from being removed
  // as an empty one.
  EXPECT_EQ(result.error, "Is a directory (os error 21)");
  EXPECT_EQ(pax::testing::slurp(exe), OLD_BUILD);
  EXPECT_EQ(pax::testing::slurp(app / "tavrin.new"), NEW_BUILD);
  // The mode is set before the swap, so the build would take its place already executable.
  EXPECT_EQ(fs::status(app / "tavrin.new").permissions() & fs::perms::all, fs::perms(0750));
  EXPECT_FALSE(fs::exists(app / "tavrin.paxdl"));
}

TEST_F(Engine, SelfUpdateThatCannotStartTheNewBuildKeepsItInstalled) {
  // With neither an interpreter line nor a program header, exec refuses it. The digest matches, so
  // the failure comes after the swap and not before.
  const std::string unrunnable = "not a program";
  offer_build(unrunnable, hex(unrunnable));
  const auto result = pax::self_update(*config, state, exe);
  EXPECT_EQ(result.kind, pax::SelfUpdate::Kind::Failed);
  EXPECT_EQ(result.error, "Exec format error (os error 8)");
  EXPECT_EQ(pax::testing::slurp(exe), unrunnable);
  EXPECT_EQ(pax::testing::slurp(app / "tavrin.old"), OLD_BUILD);
  EXPECT_FALSE(fs::exists(app / "tavrin.new"));
}

TEST_F(Engine, RestoreOldExe) {
  std::ofstream(app / "tavrin.old") << "previous";
  EXPECT_TRUE(pax::restore_old_exe(app / "tavrin.old", exe));
  EXPECT_EQ(pax::testing::slurp(exe), "previous");
  // The first call moved the twin away rather than copying it, so the second finds nothing.
  EXPECT_EQ(paxtest::error_of(pax::restore_old_exe(app / "tavrin.old", exe)),
            "No such file or directory (os error 2)");
}

TEST_F(Engine, WorkerAfterRelaunchSetsQuitAndRunsNoUpdate) {
  offer_build(NEW_BUILD, hex(NEW_BUILD));
  publish_manifest({{"a.txt", "alpha"}});
  pax::update_worker(config, state, quit, exe);
  EXPECT_TRUE(quit->read());
  // A started build ends this worker's job: the manifest is not even requested.
  for (const auto& r : server.requests()) EXPECT_EQ(r.find("manifest"), std::string::npos) << r;
}

TEST_F(Engine, WorkerOutcomes) {
  // Self-update fails, then the run fails: the run's text with phase error.
  server.put("/patch/launcher.json", "not json");
  // The failed self-update does not stop the worker, and its error gives way to that of the run,
  // which finds no manifest.
  pax::update_worker(config, state, quit, exe);
  EXPECT_FALSE(quit->read());
  EXPECT_EQ(state->read().phase, "error");
  EXPECT_EQ(state->read().text, UNREACHABLE);

  // No launcher record, a good manifest: ready.
  fs::remove(server.root() / "patch/launcher.json");
  publish_manifest({{"a.txt", "alpha"}});
  pax::update_worker(config, state, quit, exe);
  EXPECT_EQ(state->read().phase, "ready");
  EXPECT_EQ(pax::testing::slurp(exe), OLD_BUILD);
}

TEST_F(Engine, SpawnedWorkerReportsThroughTheRecord) {
  publish_manifest({{"a.txt", "alpha"}});
  // The running test binary is the executable here: offer no build.
  pax::spawn_update_worker(config, state, quit);
  // The worker reports from outside this thread, so the record is polled, for at least 10 seconds
  // before giving up. With no launcher record, its self-update leaves the running binary alone.
  for (int i = 0; i < 1000 && state->read().phase != "ready"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(state->read().phase, "ready");
}

}  // namespace
