// Settings, command line and the shared progress record.
#include "main.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using pax::config_value;

// `key` includes its trailing blank. That blank keeps "base " from matching "basement x" and
// "channel " from matching a key followed by a tab.
struct ConfigCase {
  const char* name;
  std::string text;
  const char* key;
  const char* expected;
};

TEST(ConfigValue, Table) {
  // The first line starting with the key decides, even when its value is empty after trimming:
  // "channel    " followed by "channel two" gives the default. A bare "channel" lacks the blank,
  // so it is no match and the search goes on to "two".
  const std::vector<ConfigCase> cases = {
      {"no file", "", "channel ", "test"},
      {"plain", "channel beta\n", "channel ", "beta"},
      {"crlf", "channel beta\r\nbase x\r\n", "channel ", "beta"},
      {"crlf last line", "base https://a/patch\r", "base ", "https://a/patch"},
      {"only one cr removed", "channel beta\r\r\n", "channel ", "beta"},  // the rest is white space
      {"blanks around kept inside", "channel   my  chan \t\n", "channel ", "my  chan"},
      {"unicode white space trimmed", "channel \u00a0\u3000beta\u2003\n", "channel ", "beta"},
      {"first line decides", "channel one\nchannel two\n", "channel ", "one"},
      {"empty first value gives default", "channel    \nchannel two\n", "channel ", "test"},
      {"key alone without blank", "channel\nchannel two\n", "channel ", "two"},
      {"key with tab", "channel\tbeta\n", "channel ", "test"},
      {"leading blank", " channel beta\n", "channel ", "test"},
      {"case-sensitive", "Channel beta\n", "channel ", "test"},
      {"bom hides first line",
       "\xEF\xBB\xBF"
       "channel beta\nbase b\n",
       "channel ", "test"},
      {"bom only first line",
       "\xEF\xBB\xBF"
       "channel beta\nbase b\n",
       "base ", "b"},
      {"other keys ignored", "# comment\nbasement x\nbase y\n", "base ", "y"},
      {"no trailing newline", "base https://h/patch", "base ", "https://h/patch"},
      {"value with trailing slash kept", "base https://h/patch/\n", "base ", "https://h/patch/"},
  };
  for (const auto& c : cases) EXPECT_EQ(config_value(c.text, c.key, "test"), c.expected) << c.name;
}

TEST(ConfigValue, DefaultsOfTheSettings) {
  // Empty text stands for a missing settings file, so both settings fall back to their defaults.
  const auto config = pax::make_config("", "/opt/app");
  EXPECT_EQ(config.base, pax::BUILTIN_BASE);
  EXPECT_TRUE(config.base.starts_with("https://"));
  EXPECT_TRUE(config.base.ends_with("/patch"));
  EXPECT_EQ(config.channel, "test");
  EXPECT_EQ(config.dir, "/opt/app");
}

TEST(ConfigValue, InvalidUtf8AnywhereGivesBothDefaults) {
  // The bad byte is in the channel line, yet the valid base line is lost as well, because
  // settings_text judges the text as a whole.
  const auto config =
      pax::make_config(pax::settings_text("base https://h/patch\nchannel b\xFF\n"), "");
  EXPECT_EQ(config.base, pax::BUILTIN_BASE);
  EXPECT_EQ(config.channel, "test");
  EXPECT_EQ(pax::settings_text("channel ทดสอบ\n"), "channel ทดสอบ\n");
}

TEST(CommandLine, OutputPathTable) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> expected;
  };
  // The first --check counts and takes the next argument whatever it looks like, even "-x" or
  // another --check. With nothing behind it, the path is check.txt. Without the flag there is no
  // path at all.
  const std::vector<Case> cases = {
      {{"launcher"}, std::nullopt},
      {{"launcher", "--check"}, "check.txt"},
      {{"launcher", "--check", "res.txt"}, "res.txt"},
      {{"launcher", "--check", "--check"}, "--check"},
      {{"launcher", "--check", "-x"}, "-x"},
      {{"launcher", "a", "--check", "r1", "--check", "r2"}, "r1"},
      {{"launcher", "--CHECK", "r"}, std::nullopt},
      {{"launcher", "--check=r"}, std::nullopt},
      {{"--check", "r"}, "r"},  // the program's own name counts
  };
  // The failure message uses back(), so a row needs at least one argument.
  for (const auto& c : cases)
    EXPECT_EQ(pax::check_output_path(c.args), c.expected) << c.args.back();
}

TEST(LauncherState, InitialRecordAndPoisonedLock) {
  pax::Locked<pax::LauncherState> state(pax::LauncherState::initial());
  const auto initial = state.read();
  EXPECT_EQ(initial.phase, "check");
  EXPECT_EQ(initial.text, "กำลังเริ่ม…");
  EXPECT_EQ(initial.done, 0u);

  EXPECT_TRUE(state.write([](pax::LauncherState& s) { s.text = "x"; }));
  EXPECT_EQ(state.read().text, "x");
  // The callback throws after changing `done`, leaving a half-made update. The exception still
  // reaches the caller, and the record is marked so that nobody relies on it.
  EXPECT_THROW(state.write([](pax::LauncherState& s) {
    s.done = 7;
    throw std::runtime_error("fault");
  }),
               std::runtime_error);
  EXPECT_TRUE(state.poisoned());
  // Writers skip their write; readers get a default record.
  EXPECT_FALSE(state.write([](pax::LauncherState& s) { s.text = "y"; }));
  // Readers get neither the "x" written earlier nor the initial record, whose phase is "check",
  // but empty fields.
  EXPECT_EQ(state.read().text, "");
  EXPECT_EQ(state.read().phase, "");
}

}  // namespace
