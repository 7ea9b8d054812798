/*
 * Tests the launcher window's logic without opening a window: compositing a frame to screen
 * pixels, turning the launcher state into the page's JSON, and acting on the messages the page
 * sends back. State flows from a shared, locked record through publish_state to the page, and
 * messages return through handle_page_message, which may start the game, a worker or a site
 * opener. Most message tests swap those actions for recorders in FakeHost, while two put the real
 * process start back. Lookup of programs in a path list is tested at the end.
 */
#include "window.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A missing file reads as "", so a comparison with non-empty text also proves that the file
// exists.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Creates the parent folders first and replaces what the file held before.
void write_all(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

using paxtest::TempDir;

TEST(LauncherPage, BuiltInPageIsTheSourceFile) {
  std::ifstream in(PAX_LAUNCHER_PAGE_FILE, std::ios::binary);
  // Without this stop, an unopened source file would be compared as empty text.
  ASSERT_TRUE(in);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(pax::launcher_page(), file);
  EXPECT_TRUE(pax::launcher_page().starts_with("<!doctype html>\n"));
}

// Input bytes are premultiplied R, G, B, A and the output is 0x00RRGGBB. The background's share is
// scaled by 255 - alpha and rounded down: at alpha 128, 13 * 127 / 255 gives 6, 16 gives 7 and 23
// gives 11, hence 0x06070B. Premultiplied red 128 is added on top: 128 + 6 = 134 = 0x86.
TEST(PresentFrame, CompositesOverThePageBackground) {
  struct Case {
    std::array<std::uint8_t, 4> rgba;
    std::uint32_t xrgb;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, 0x0D1017},      // transparent: the background itself
      {{0, 0, 0, 128}, 0x06070B},    // half-covered black
      {{128, 0, 0, 128}, 0x86070B},  // premultiplied red over half the background
      {{255, 255, 255, 255}, 0xFFFFFF}, {{12, 200, 99, 255}, 0x0CC863},  // opaque: copied unchanged
      {{255, 255, 255, 0}, 0xFFFFFF},  // out-of-range premultiplied values saturate
  };
  std::vector<std::uint8_t> frame;
  for (const Case& c : cases) frame.insert(frame.end(), c.rgba.begin(), c.rgba.end());
  // The filler has a non-zero top byte, which no expected pixel has, so a pixel left unwritten
  // shows up.
  std::vector<std::uint32_t> out(std::size(cases), 0xDEADBEEF);
  pax::present_frame(frame.data(), std::size(cases), out.data());
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(out[i], cases[i].xrgb) << "pixel " << i;
}

// Every alpha with channel values across the range, through the wide and the
// one-pixel paths alike, against the compositing rule written out.
TEST(PresentFrame, EveryAlphaMatchesTheRule) {
  std::vector<std::uint8_t> frame;
  for (int a = 0; a < 256; ++a)
    for (int c = 0; c < 256; c += 5)
      frame.insert(frame.end(),
                   {std::uint8_t(c), std::uint8_t(255 - c), std::uint8_t(c / 2), std::uint8_t(a)});
  // The frame holds 256 * 52 = 13312 pixels, a multiple of 1024, so steps of 4, 8 or 16 pixels
  // leave no rest. Three fewer forces a remainder at each of those widths.
  for (std::size_t count : {frame.size() / 4, frame.size() / 4 - 3}) {
    std::vector<std::uint32_t> out(count);
    pax::present_frame(frame.data(), count, out.data());
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* p = &frame[i * 4];
      const std::uint32_t ia = 255u - p[3];
      // The multiply and shift stand for a division by 255 rounded down: 4113 / 2^20 and 8225 /
      // 2^21 lie just above 1/255, so at ia = 255 the background values 13, 16 and 23 come back
      // exactly. The largest product, 23 * 255 * 8225, is about 48 million and fits in 32 bits.
      const std::uint32_t r = std::min(255u, p[0] + ((13u * ia * 4113u) >> 20));
      const std::uint32_t g = std::min(255u, p[1] + ((16u * ia * 4113u) >> 20));
      const std::uint32_t b = std::min(255u, p[2] + ((23u * ia * 8225u) >> 21));
      ASSERT_EQ(out[i], r << 16 | g << 8 | b) << "pixel " << i;
    }
  }
}

TEST(StatePayload, CompactKeysInByteOrder) {
  EXPECT_EQ(
      pax::state_payload(pax::LauncherState::initial(), "test"),
      "{\"channel\":\"ทดสอบ\",\"done\":0,\"phase\":\"check\",\"server\":\"\",\"text\":\"กำลังเริ่ม…\","
      "\"total\":0,\"version\":\"\"}");

  const pax::LauncherState s{
      "download", "say \"hi\"\nback\\slash", 18446744073709551615u, 7, "1.4", "10.0.0.1:7000"};
  EXPECT_EQ(pax::state_payload(s, "beta"),
            "{\"channel\":\"beta\",\"done\":18446744073709551615,\"phase\":\"download\",\"server\":"
            "\"10.0.0.1:7000\","
            "\"text\":\"say \\\"hi\\\"\\nback\\\\slash\",\"total\":7,\"version\":\"1.4\"}");
}

// Only the exact name "test" gets the Thai label; a different case or a trailing blank passes
// through as it is.
TEST(StatePayload, ChannelLabel) {
  const struct {
    const char* channel;
    const char* label;
  } cases[] = {{"test", "\"ทดสอบ\""},
               {"beta", "\"beta\""},
               {"", "\"\""},
               {"Test", "\"Test\""},
               {"test ", "\"test \""}};
  for (const auto& c : cases) {
    const std::string payload = pax::state_payload(pax::LauncherState{}, c.channel);
    EXPECT_TRUE(payload.starts_with(std::string("{\"channel\":") + c.label + ",")) << payload;
  }
}

// The caller owns the last payload and passes it to each call. A new payload is returned and
// stored there; an equal one yields nothing. Starting from an empty string makes the first call
// deliver, since no payload is empty.
TEST(PublishState, DeliversOnlyChanges) {
  std::string last;
  const pax::LauncherState initial = pax::LauncherState::initial();
  const auto first = pax::publish_state(initial, "test", last);
  ASSERT_TRUE(first);  // the first frame always delivers, even the initial record
  EXPECT_EQ(*first, pax::state_payload(initial, "test"));
  EXPECT_EQ(last, *first);
  EXPECT_FALSE(pax::publish_state(initial, "test", last));

  pax::LauncherState moved = initial;
  moved.done = 1;
  EXPECT_TRUE(pax::publish_state(moved, "test", last));
  EXPECT_FALSE(pax::publish_state(moved, "test", last));
}

TEST(PublishState, PoisonedLockShowsTheEmptyRecord) {
  const pax::SharedState state = pax::make_shared_state();
  // An exception thrown inside write leaves the lock poisoned and still reaches the caller. Later
  // reads then give a record with empty fields, not the initial one, whose phase is "check".
  EXPECT_THROW((void)state->write([](pax::LauncherState&) { throw std::runtime_error("boom"); }),
               std::runtime_error);
  std::string last;
  const auto payload = pax::publish_state(state->read(), "beta", last);
  ASSERT_TRUE(payload);
  EXPECT_EQ(*payload,
            "{\"channel\":\"beta\",\"done\":0,\"phase\":\"\",\"server\":\"\",\"text\":\"\","
            "\"total\":0,\"version\":\"\"}");
}

// The line must begin with lowercase "name" and a blank; a tab, a leading blank or a capital does
// not count. The first such line wins, and trimming also removes the carriage return of a CRLF
// file.
TEST(LoginName, FirstNameLineTrimmed) {
  const struct {
    std::string content;
    const char* name;
  } cases[] = {
      {"server old:1\nname   Somchai  \nextra line\n", "Somchai"},
      {"name Ann\r\nserver x\r\n", "Ann"},
      {"name first\nname second\n", "first"},
      {"server a\nname คนไทย", "คนไทย"},
      {"Name Bob\n", ""},
      {"name\n", ""},
      {"name", ""},
      {"name\tBob\n", ""},
      {" name Bob\n", ""},
      {"\nname Bob\n", "Bob"},
      {"name \xE2\x80\x83wide\xE2\x80\x83\n", "wide"},  // Unicode white space is trimmed too
      {"name Bob\n\xff\n", ""},                         // not UTF-8: the file counts as empty
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(pax::login_name(c.content), c.name) << c.content;
}

// The arguments of one start_process call, kept for the test to compare.
struct Started {
  fs::path exe;
  std::vector<std::string> args;
  fs::path cwd;
};

// A page host over a temporary launcher folder that records what it would start.
struct FakeHost {
  // The host is built by the real make_page_host, then its three outward actions are replaced. The
  // replacements capture this, so the object must stay where it was built; the TempDir member
  // already rules out copying it.
  explicit FakeHost(std::string channel = "test") {
    auto config = std::make_shared<pax::LauncherConfig>();
    config->base = "https://127.0.0.1:1/patch";
    config->channel = std::move(channel);
    config->dir = tmp.path();
    host = pax::make_page_host(config, pax::make_shared_state(),
                               std::make_shared<pax::Locked<bool>>(false));
    host.spawn_worker = [this] { ++workers; };
    host.start_process = [this](const fs::path& exe, const std::vector<std::string>& args,
                                const fs::path& cwd) {
      started.push_back({exe, args, cwd});
      // The default Status counts as success; a test assigns a failure here to play a game that
      // will not start.
      return start_result;
    };
    host.find_program = [this](std::string_view name) {
      looked_up.emplace_back(name);
      // An empty path means that the program was not found, which is the default.
      return opener;
    };
  }
  // Returns void because ASSERT_TRUE can only be used in such a function. The write must succeed,
  // so call this before a test poisons the lock.
  void set_phase(const char* phase) {
    ASSERT_TRUE(host.progress->write([&](pax::LauncherState& s) { s.phase = phase; }));
  }
  fs::path login() const { return tmp.path() / "game" / "data" / "characters" / "login.txt"; }

  TempDir tmp;
  pax::PageHost host;
  int workers = 0;
  std::vector<Started> started;
  std::vector<std::string> looked_up;
  vel::Status start_result;
  fs::path opener;
};

// Builds the state copy handed to handle_page_message. It is separate from the shared record,
// which stays at its initial phase unless a test changes it.
pax::LauncherState ready_copy(std::string server) {
  pax::LauncherState s = pax::LauncherState::initial();
  s.phase = "ready";
  s.server = std::move(server);
  return s;
}

TEST(PageMessages, PlayRewritesTheLoginFileAndStartsTheGame) {
  FakeHost f;
  // Only the name survives the rewrite, trimmed to "Somchai"; the old server and the "remember"
  // line are dropped. Later rounds read the file written by the first, so the rewrite must also
  // accept its own output.
  write_all(f.login(), "server old.example:1\nname   Somchai \r\nremember 1\n");
  const char* messages[] = {"play\n{}", "play", "play\n{\"any\":1}"};
  for (const char* m : messages) {
    f.started.clear();
    EXPECT_TRUE(pax::handle_page_message(f.host, m, ready_copy("10.1.2.3:7000 \"x\" y"))) << m;
    EXPECT_EQ(read_all(f.login()), "server 10.1.2.3:7000 \"x\" y\nname Somchai\n");
    // Stops the test before started[0] is read from an empty list.
    ASSERT_EQ(f.started.size(), 1u) << m;
    EXPECT_EQ(f.started[0].exe, f.tmp.path() / "game" / "vel-game.exe");
    EXPECT_EQ(f.started[0].args, (std::vector<std::string>{"--server", "10.1.2.3:7000 \"x\" y"}));
    EXPECT_EQ(f.started[0].cwd, f.tmp.path() / "game");
  }
  EXPECT_EQ(f.host.progress->read().phase, "check");  // a started game leaves the record alone
}

TEST(PageMessages, PlayWithoutGameShowsTheFailure) {
  FakeHost f;
  f.start_result = vel::fail("No such file or directory (os error 2)");
  // A true result goes with a started game; here the start fails and the result is false. With no
  // earlier login file the name is empty, yet its line is still written.
  EXPECT_FALSE(pax::handle_page_message(f.host, "play\n{}", ready_copy("s:1")));
  // The login folders are made even though the game folder was missing.
  EXPECT_EQ(read_all(f.login()), "server s:1\nname \n");
  const pax::LauncherState after = f.host.progress->read();
  EXPECT_EQ(after.phase, "error");
  EXPECT_EQ(after.text, "เปิดเกมไม่ได้: No such file or directory (os error 2)");
}

TEST(PageMessages, PlayWithARealMissingGame) {
  FakeHost f;
  // Takes only the real start function from a second host, so the other actions stay recorders.
  f.host.start_process =
      pax::make_page_host(f.host.config, f.host.progress, f.host.quit).start_process;
  // Calling start_game directly shows that it writes the login file and reports the failure
  // itself, without the message handling around it.
  EXPECT_FALSE(pax::start_game(f.host, "s:1"));
  EXPECT_EQ(f.host.progress->read().text, "เปิดเกมไม่ได้: No such file or directory (os error 2)");
  EXPECT_TRUE(fs::is_regular_file(f.login()));
}

// The real start: the game gets the server as one argument whatever it holds (no
// shell in between, no empty argument dropped), in the game folder.
TEST(PageMessages, PlayGivesTheRealGameTheServerAsOneArgument) {
  FakeHost f;
  f.host.start_process =
      pax::make_page_host(f.host.config, f.host.progress, f.host.quit).start_process;
  const fs::path game = f.tmp.path() / "game";
  const fs::path record = f.tmp.path() / "args.txt";
  // Holds an opening quote but no closing one; each use in the script adds its own suffix and
  // closes it.
  const std::string rec = "\"" + record.string();
  write_all(game / "vel-game.exe",
            "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > " + rec +
                ".tmp\"\npwd >> " + rec + ".tmp\"\nmv " + rec + ".tmp\" " + rec + "\"\n");
  fs::permissions(game / "vel-game.exe", fs::perms::owner_all);
  for (const char* server : {"", "a b", "\"q\" 'x'", "-x", "$(id);`id` >x", "ทดสอบ:7000"}) {
    // Without removing the previous round's record, the wait below would end at once on old text.
    fs::remove(record);
    ASSERT_TRUE(pax::start_game(f.host, server)) << server;
    // The game runs on its own; give it time to write down what it got.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(read_all(record),
              "[--server]\n[" + std::string(server) + "]\n" + game.string() + "\n")
        << server;
  }
  // A shell would have taken ">x" in one of the servers as a redirect and created x in the game
  // folder.
  EXPECT_FALSE(fs::exists(game / "x"));
}

TEST(PageMessages, PlayWithUnwritableLoginStillStartsTheGame) {
  FakeHost f;
  // Opening a folder for writing fails, so the login file cannot be saved; that failure must not
  // stop the start.
  fs::create_directories(f.login());  // a folder where the file should be
  EXPECT_TRUE(pax::handle_page_message(f.host, "play\n{}", ready_copy("s:1")));
  EXPECT_EQ(f.started.size(), 1u);
}

// An accepted retry sets the shared phase to "check", from which the next retry is refused, so two
// retries from "error" start one worker. The state copy passed in is empty, so the decision rests
// on the shared record alone.
TEST(PageMessages, RetryStartsOneWorkerOnlyFromReadyOrError) {
  const struct {
    const char* phase;
    int retries;
    int workers;
  } cases[] = {
      {"error", 2, 1}, {"ready", 3, 1}, {"download", 2, 0}, {"check", 1, 0}, {"self", 1, 0}};
  for (const auto& c : cases) {
    FakeHost f;
    f.set_phase(c.phase);
    for (int i = 0; i < c.retries; ++i)
      EXPECT_FALSE(pax::handle_page_message(f.host, "retry\n{}", {}));
    EXPECT_EQ(f.workers, c.workers) << c.phase;
    EXPECT_EQ(f.host.progress->read().phase, c.workers ? "check" : c.phase);
  }
}

TEST(PageMessages, RetryWithPoisonedLockIsIgnored) {
  FakeHost f;
  // Phase "error" would normally allow a retry, so the missing worker can only come from the
  // poisoned lock.
  f.set_phase("error");
  EXPECT_THROW(
      (void)f.host.progress->write([](pax::LauncherState&) { throw std::runtime_error("boom"); }),
      std::runtime_error);
  EXPECT_FALSE(pax::handle_page_message(f.host, "retry", {}));
  EXPECT_EQ(f.workers, 0);
}

TEST(PageMessages, WebOpensTheSiteWithTheOpenerOnPath) {
  FakeHost f;
  EXPECT_FALSE(pax::handle_page_message(f.host, "web\n{}", {}));
  // The opener is looked up by its bare name. Once found, it gets the site as its only argument,
  // and the result stays false, unlike for a started game.
  EXPECT_EQ(f.looked_up, std::vector<std::string>{"xdg-open"});
  EXPECT_TRUE(f.started.empty());  // no opener: nothing happens

  f.opener = "/usr/local/bin/xdg-open";
  EXPECT_FALSE(pax::handle_page_message(f.host, "web\n{}", {}));
  ASSERT_EQ(f.started.size(), 1u);
  EXPECT_EQ(f.started[0].exe, f.opener);
  EXPECT_EQ(f.started[0].args, std::vector<std::string>{std::string(pax::WEB_SITE)});
}

TEST(PageMessages, OtherNamesAreIgnored) {
  FakeHost f;
  // The phase and the opener are set so that a real retry or web message would act; nothing
  // happening therefore depends on the names alone. They must match exactly up to the line feed,
  // so "web " with a blank does not count.
  f.set_phase("error");
  f.opener = "/bin/true";
  for (const char* m : {"", "\nplay", "Play\n{}", "playx\n{}", "retry2", "web \n{}", "state\n{}"})
    EXPECT_FALSE(pax::handle_page_message(f.host, m, ready_copy("s:1"))) << m;
  EXPECT_EQ(f.workers, 0);
  EXPECT_TRUE(f.started.empty());
  EXPECT_FALSE(fs::exists(f.login()));
}

TEST(FindInPath, ExecutableRegularFilesOnly) {
  TempDir tmp;
  const fs::path a = tmp.path() / "a", b = tmp.path() / "b";
  write_all(a / "plain", "x");
  write_all(b / "tool", "#!/bin/sh\n");
  fs::permissions(b / "tool", fs::perms::owner_all);
  fs::create_directories(a / "tool");  // a folder of that name comes first
  write_all(a / "other", "#!/bin/sh\n");
  fs::permissions(a / "other", fs::perms::owner_all);
  // The list starts with an empty entry, has another in the middle and ends in a slash; the search
  // has to get past these to reach b.
  const std::string list = ":" + a.string() + "::" + b.string() + "/";

  // The folder a/tool comes first in the list but is passed over, and the search goes on to the
  // regular file in b.
  EXPECT_EQ(pax::process::find_in_path("tool", list), b / "tool");
  EXPECT_EQ(pax::process::find_in_path("other", list), a / "other");
  EXPECT_EQ(pax::process::find_in_path("plain", list), fs::path());  // not executable
  EXPECT_EQ(pax::process::find_in_path("missing", list), fs::path());
  // The file a/other exists under this folder and is executable, so it is the slash in the name
  // that rules it out.
  EXPECT_EQ(pax::process::find_in_path("a/other", tmp.path().string()), fs::path());
  EXPECT_EQ(pax::process::find_in_path("", list), fs::path());
  EXPECT_EQ(pax::process::find_in_path("tool", ""), fs::path());
}

}  // namespace
