// The built-in page's script, driven through the page host as the window drives it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "font/builtin_fonts.h"
#include "host/ui.h"
#include "window.h"

namespace {

using vel::ui::Ui;

// Gives each test its own page, so no state carries over between tests. The result is null when
// the Ui cannot be created, which callers must check before use.
std::unique_ptr<Ui> page() {
  auto ui = Ui::create(vel::ui::builtin_font_files());
  if (!ui) return nullptr;
  std::unique_ptr<Ui> p = std::move(*ui);
  p->load_html(pax::launcher_page());
  return p;
}

// The marker "<missing>" keeps an absent element apart from one whose text is empty.
std::string text_of(const Ui& ui, std::string_view id) {
  const auto n = ui.document.find_by_id(id);
  return n ? ui.document.text_content(*n) : "<missing>";
}

// An element without the attribute gives "", the same as an empty attribute; only an absent
// element gives "<missing>".
std::string attr_of(const Ui& ui, std::string_view id, std::string_view name) {
  const auto n = ui.document.find_by_id(id);
  if (!n) return "<missing>";
  const std::string* v = vel::ui::first_attr(ui.document.node(*n), name);
  return v ? *v : "";
}

std::string log_text(const Ui& ui) {
  std::string out;
  for (const auto& line : ui.log.lines) out += line + "\n";
  return out;
}

// The text is derived from the phase, so a status line left over from another phase fails the
// comparison.
pax::LauncherState state(const char* phase, std::uint64_t done, std::uint64_t total,
                         const char* version = "") {
  return {phase, std::string("text of ") + phase, done, total, version, "s:1"};
}

// A left click at a window point: press and release.
void click(Ui& ui, float x, float y) {
  (void)ui.pointer(x, y, 1);
  (void)ui.pointer(x, y, 0);
}

TEST(LauncherPageScript, StateDrivesTheDisplay) {
  // The width is done / total with one decimal, capped at 100: 50 of 200 gives 25.0%, 300 of 200
  // gives 100.0%. A total of 0 gives 0.0%, except in phase "ready", which fills the bar. The
  // version line holds just the channel label while the version is empty.
  const struct {
    pax::LauncherState s;
    const char* channel;
    const char* width;
    const char* status_class;
    const char* play_class;
    const char* ver;
  } cases[] = {
      {state("download", 50, 200), "test", "25.0%", "status", "play", "ทดสอบ"},
      {state("download", 300, 200), "beta", "100.0%", "status", "play", "beta"},
      {state("download", 1, 3), "beta", "33.3%", "status", "play", "beta"},
      {state("ready", 0, 0, "1.4"), "test", "100.0%", "status", "play on", "เกม 1.4 · ทดสอบ"},
      {state("check", 0, 0), "test", "0.0%", "status", "play", "ทดสอบ"},
      {state("error", 0, 0, "2.0"), "", "0.0%", "status bad", "play", "เกม 2.0 · "},
      {state("error", 10, 20), "beta", "50.0%", "status bad", "play", "beta"},
  };
  auto ui = page();
  ASSERT_TRUE(ui);
  // Before the first state: the initial texts and an empty bar.
  EXPECT_EQ(text_of(*ui, "status"), "กำลังเริ่ม…");
  EXPECT_EQ(text_of(*ui, "play"), "เล่น");
  EXPECT_EQ(attr_of(*ui, "play", "class"), "play");
  // The rows run in order on one page, so each state must also undo the one before: "play on" has
  // to fall back to "play" in the "check" row.
  for (const auto& c : cases) {
    const std::string payload = pax::state_payload(c.s, c.channel);
    EXPECT_EQ(ui->host_call("state", payload), 1) << payload << log_text(*ui);
    EXPECT_NE(attr_of(*ui, "fill", "style").find(std::string("width: ") + c.width),
              std::string::npos)
        << payload << " -> " << attr_of(*ui, "fill", "style");
    EXPECT_EQ(attr_of(*ui, "status", "class"), c.status_class) << payload;
    EXPECT_EQ(text_of(*ui, "status"), c.s.text) << payload;
    EXPECT_EQ(attr_of(*ui, "play", "class"), c.play_class) << payload;
    EXPECT_EQ(text_of(*ui, "ver"), c.ver) << payload;
  }
  EXPECT_EQ(log_text(*ui), "");
}

TEST(LauncherPageScript, ClicksSendMessages) {
  auto ui = page();
  ASSERT_TRUE(ui);
  ui->scale = 1.0f;
  (void)ui->render(960, 560);
  // The play button's bottom padding and the first link, which starts 12 px after it.
  const float play_x = 100.0f, row_y = 560.0f - 44.0f - 3.0f;

  // Each state change is followed by a render before the click, so the pointer meets the page as
  // it stands in that phase.
  EXPECT_EQ(ui->host_call("state", pax::state_payload(state("download", 1, 2), "test")), 1);
  (void)ui->render(960, 560);
  click(*ui, play_x, row_y);
  // The streamed front() is evaluated only if the check fails, which means a message exists, so it
  // is not called on an empty list.
  EXPECT_TRUE(ui->messages.empty()) << ui->messages.front();

  EXPECT_EQ(ui->host_call("state", pax::state_payload(state("ready", 2, 2), "test")), 1);
  (void)ui->render(960, 560);
  click(*ui, play_x, row_y);
  ASSERT_EQ(ui->messages.size(), 1u);
  // A message is the name, a line feed and a JSON body, the form that handle_page_message takes.
  EXPECT_EQ(ui->messages.front(), "play\n{}");
  ui->messages.clear();

  // The re-check link sends in every phase; the host decides.
  const auto retry = ui->document.find_by_id("retry");
  ASSERT_TRUE(retry);
  EXPECT_EQ(ui->host_call("state", pax::state_payload(state("download", 1, 2), "test")), 1);
  (void)ui->render(960, 560);
  // Into the link's left padding, at the first height where it lies under the pointer.
  const float link_x = 48.0f + 220.0f + 12.0f + 4.0f;
  // Searches upwards from y = 516 one pixel at a time at x = 284, and stops after the first hit so
  // that one click is sent. If the link is never hit, no click happens and the comparison below
  // fails on an empty list.
  for (float y = 560.0f - 44.0f; y > 400.0f; y -= 1.0f) {
    if (ui->hit_test(link_x, y) != retry) continue;
    click(*ui, link_x, y);
    break;
  }
  EXPECT_EQ(std::vector<std::string>(ui->messages.begin(), ui->messages.end()),
            std::vector<std::string>{"retry\n{}"});
  EXPECT_EQ(log_text(*ui), "");
}

}  // namespace
