// Pointer input: hit testing, hover and active state, DOM mouse events, clicks
// and scroll dragging. The box trees are small fixtures built here, so these
// cases do not depend on how layout places things.
#include <gtest/gtest.h>

#include <chrono>

#include "host/hit_test.h"
#include "host/js_host.h"
#include "host/script.h"
#include "layout/layout.h"
#include "ui_support.h"

namespace vel::ui {
namespace {

using test::eval;
using test::joined_log;

NodeId id_of(const Ui& ui, std::string_view id) {
  std::optional<NodeId> n = ui.document.find_by_id(id);
  if (!n) std::abort();
  return *n;
}

LayoutBox box(NodeId node, float x, float y, float w, float h,
              std::vector<LayoutBox> children = {}) {
  LayoutBox b;
  b.node = b.style = node;
  b.x = x;
  b.y = y;
  b.width = w;
  b.height = h;
  b.children = std::move(children);
  return b;
}

// Styles come from a render (the cascade); the boxes are then replaced by a fixture.
void use_boxes(Ui& ui, LayoutBox root) {
  ui.render(960, 560);
  ui.root_box = std::make_unique<LayoutBox>(std::move(root));
}

// The page: a button holding a label, a scroll list, and listeners that record
// every mouse event as TYPE@CURRENT/TARGET.
constexpr std::string_view PAGE = R"(<html><head><style>
  #btn { background: #800 } #label { background: #008 } #list { overflow: auto; background: #080 }
  #item { background: #888 } #free { background: #444 }
</style></head><body><button id=btn><b id=label>go</b></button><div id=list><p id=item>x</p>
<p draggable=true id=free>y</p></div><script>
  var ev = [];
  const types = ['mouseover', 'mouseout', 'mouseenter', 'mouseleave', 'mousemove', 'mousedown', 'mouseup',
                 'click', 'contextmenu'];
  for (const id of ['btn', 'label']) {
    for (const t of types) {
      document.getElementById(id).addEventListener(t, e => {
        ev.push(e.type + '@' + e.currentTarget.id + '/' + e.target.id + (e.button ? ':' + e.button : ''));
      });
    }
  }
  function take() { const s = ev.join(' '); ev = []; return s }
</script></body></html>)";

class UiPointer : public ::testing::Test {
 protected:
  void SetUp() override {
    ui = test::load(PAGE);
    ASSERT_NE(ui->js, nullptr) << joined_log(*ui);
    NodeId html = id_of_tag("html"), body = id_of_tag("body");
    use_boxes(*ui, box(0, 0, 0, 960, 560,
                       {box(html, 0, 0, 960, 560,
                            {box(body, 0, 0, 960, 560,
                                 {box(id_of(*ui, "btn"), 300, 0, 100, 40,
                                      {box(id_of(*ui, "label"), 10, 10, 30, 20)}),
                                  list_box()})})}));
  }
  LayoutBox list_box() {
    LayoutBox list =
        box(id_of(*ui, "list"), 0, 100, 200, 100,
            {box(id_of(*ui, "item"), 0, 0, 150, 150), box(id_of(*ui, "free"), 0, 150, 150, 150)});
    list.content_height = 300.0f;
    return list;
  }
  NodeId id_of_tag(std::string_view tag) const {
    for (NodeId i = 0; i < ui->document.nodes.size(); ++i) {
      if (ui->document.nodes[i].has_tag(tag)) return i;
    }
    std::abort();
  }
  void ev_reset() { eval(*ui, "take()"); }
  std::string step(float x, float y, std::uint32_t buttons) {
    ui->pointer(x, y, buttons);
    return eval(*ui, "take()");
  }
  std::unique_ptr<Ui> ui;
};

TEST_F(UiPointer, HitTestFindsTheInnermostPaintedBox) {
  struct Case {
    float x, y;
    const char* id;  // "" = nothing
  };
  const Case cases[] = {
      {320, 15, "label"}, {380, 30, "btn"},   {300, 0, "btn"}, {400, 0, ""},  // right edge excluded
      {600, 300, ""},                                                         // body paints nothing
      {10, 110, "item"},  {180, 110, "list"}, {10, 260, ""},  // below the list: nothing
  };
  for (const Case& c : cases) {
    std::optional<NodeId> hit = ui->hit_test(c.x, c.y);
    if (*c.id == 0) {
      EXPECT_FALSE(hit) << c.x << "," << c.y;
    } else {
      EXPECT_EQ(hit, id_of(*ui, c.id)) << c.x << "," << c.y;
    }
  }
  // The list scrolled by 100: the second item moved under the point; outside the list it is
  // clipped.
  ui->scroll_offsets[id_of(*ui, "list")] = 100.0f;
  EXPECT_EQ(ui->hit_test(10, 160), id_of(*ui, "free"));
  EXPECT_EQ(ui->hit_test(10, 40), std::nullopt);
  // Window pixels are page pixels times the scale.
  ui->scale = 2.0f;
  EXPECT_EQ(ui->hit_test(640, 30), id_of(*ui, "label"));
}

TEST_F(UiPointer, EventOrderAndTargets) {
  struct Step {
    float x, y;
    std::uint32_t buttons;
    const char* events;
  };
  const Step steps[] = {
      // Onto the button: over, enter (only the listening chain), and the first call is a move.
      {380, 30, 0, "mouseover@btn/btn mouseenter@btn/btn mousemove@btn/btn"},
      {380, 30, 0, ""},  // same place: no move
      // Onto its child: out at the button, no leave (the button is still in the chain).
      {320, 15, 0,
       "mouseout@btn/btn mouseover@label/label mouseover@btn/label mouseenter@label/label "
       "mousemove@label/label "
       "mousemove@btn/label"},
      {320, 15, 1, "mousedown@label/label mousedown@btn/label"},
      // Off the child with the button held, then released over the button: no click at the child.
      {380, 30, 1,
       "mouseout@label/label mouseout@btn/label mouseleave@label/label mouseover@btn/btn "
       "mousemove@btn/btn"},
      {380, 30, 0, "mouseup@btn/btn"},
      // Pressed on the button and released over its child: click at the button.
      {380, 30, 1, "mousedown@btn/btn"},
      {320, 15, 0,
       "mouseout@btn/btn mouseover@label/label mouseover@btn/label mouseenter@label/label "
       "mousemove@label/label "
       "mousemove@btn/label mouseup@label/label mouseup@btn/label click@btn/btn"},
      // Right button: context menu on release over the pressed target.
      {320, 15, 2, "mousedown@label/label:2 mousedown@btn/label:2"},
      {320, 15, 0,
       "mouseup@label/label:2 mouseup@btn/label:2 contextmenu@label/label:2 "
       "contextmenu@btn/label:2"},
      // Right press on the label, released over the button's own area: the label is not an
      // ancestor.
      {320, 15, 2, "mousedown@label/label:2 mousedown@btn/label:2"},
      {380, 30, 0,
       "mouseout@label/label mouseout@btn/label mouseleave@label/label mouseover@btn/btn "
       "mousemove@btn/btn "
       "mouseup@btn/btn:2"},
      // Off everything: the target is the document; leave fires at the button.
      {600, 300, 0, "mouseout@btn/btn mouseleave@btn/btn"},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(step(s.x, s.y, s.buttons), s.events) << s.x << "," << s.y << " " << s.buttons;
  }
  EXPECT_EQ(ui->clicked_ids, std::deque<std::string>{"btn"});
  EXPECT_TRUE(ui->log.lines.empty()) << joined_log(*ui);
}

TEST_F(UiPointer, HoverAndActiveFollowThePointerAndMoveTheVersion) {
  const NodeId label = id_of(*ui, "label");
  std::uint64_t v = ui->document.version;
  ui->pointer(320, 15, 0);
  EXPECT_EQ(ui->hover, label);
  EXPECT_GT(ui->document.version, v);
  v = ui->document.version;
  ui->pointer(320, 15, 0);
  EXPECT_EQ(ui->document.version, v);  // nothing changed
  ui->pointer(320, 15, 1);
  EXPECT_EQ(ui->active, label);
  EXPECT_GT(ui->document.version, v);
  ui->pointer(320, 15, 0);
  EXPECT_FALSE(ui->active);
  // Pressing over nothing makes nothing active; moving onto a node with the button held does.
  ui->pointer(600, 300, 1);
  EXPECT_FALSE(ui->active);
  ui->pointer(380, 30, 1);
  EXPECT_EQ(ui->active, id_of(*ui, "btn"));
  // The cascade sees the states through the pseudo-classes.
  ui->render(960, 560);
  EXPECT_TRUE(ui->styles.size() > id_of(*ui, "btn"));
}

TEST_F(UiPointer, ClickedIdsAndPreventedClicks) {
  eval(*ui,
       "document.getElementById('item').addEventListener('click', e => { if (window.stop) "
       "e.preventDefault() })");
  // The item has an id; a text node never counts; the walk goes up to the first id.
  ui->pointer(10, 110, 1);
  ui->pointer(10, 110, 0);
  eval(*ui, "window.stop = true");
  ui->pointer(10, 110, 1);
  ui->pointer(10, 110, 0);
  EXPECT_EQ(ui->clicked_ids, std::deque<std::string>{"item"});
  // The list itself has an id too; a click on its bare area (left of the scroll bar strip) records
  // it.
  ui->pointer(170, 110, 1);
  ui->pointer(170, 110, 0);
  EXPECT_EQ(ui->clicked_ids.back(), "list");
}

TEST(UiPointerNoScripts, ClicksAreRecordedWithoutAnEngine) {
  auto ui =
      test::load("<style>div { background: red }</style><div id=outer><div>inner</div></div>");
  ASSERT_EQ(ui->js, nullptr);
  NodeId outer = *ui->document.find_by_id("outer");
  NodeId inner = ui->document.nodes[outer].children.at(0);
  use_boxes(*ui, box(0, 0, 0, 100, 100, {box(outer, 0, 0, 100, 100, {box(inner, 0, 0, 50, 50)})}));
  EXPECT_TRUE(ui->pointer(10, 10, 1));
  EXPECT_EQ(ui->active, inner);
  EXPECT_TRUE(ui->pointer(10, 10, 0));
  EXPECT_EQ(ui->clicked_ids, std::deque<std::string>{"outer"});
  EXPECT_FALSE(ui->pointer(150, 10, 0));
}

TEST(UiPointerDispatch, OnlyListenedTypesReachTheEngine) {
  auto ui = test::make_ui();
  ui->prelude =
      "(function (d) { globalThis.calls = 0; d.listen('click', 1); return { dispatch(...a) { "
      "calls++;"
      " return a[0] === 'click' ? 1 : 0 }, call() { return 0 }, tick() {}, ring() {} } })";
  ui->load_html("<script></script>");
  EXPECT_FALSE(ui->dispatch_mouse_event("mousemove", 0, 1, 1, 0, 0, 0, true));
  EXPECT_TRUE(ui->dispatch_mouse_event("click", 0, 1, 1, 0, 0, 0, true));
  EXPECT_FALSE(ui->dispatch_mouse_event("click", 999999, 1, 1, 0, 0, 0, true));  // no such node
  EXPECT_EQ(eval(*ui, "calls"), "1");
}

TEST_F(UiPointer, ContentDragFollowsThePointerAfterEightPixels) {
  const NodeId list = id_of(*ui, "list");
  auto scroll = [&] { return ui->scroll_offsets.count(list) ? ui->scroll_offsets.at(list) : 0.0f; };
  struct Step {
    float x, y;
    std::uint32_t buttons;
    float scroll;
  };
  const Step steps[] = {
      {100, 150, 1, 0},     // press on the item: armed
      {120, 155, 1, 0},     // 5 px down, 20 px aside: not yet
      {125, 160, 1, 0},     // 10 px down but 25 px aside: still not
      {100, 158, 1, 0},     // 8 px straight down: the drag starts, measured from here
      {100, 140, 1, 18},    // content follows the pointer
      {100, 400, 1, 0},     // clamped at the top
      {100, 0, 1, 158},     //
      {100, -500, 1, 200},  // and at the end of the range
      {100, 140, 0, 200},   // release: the drag ends
      {100, 100, 0, 200},   // moves without a button do not scroll
  };
  for (const Step& st : steps) {
    ui->pointer(st.x, st.y, st.buttons);
    EXPECT_EQ(scroll(), st.scroll) << st.x << "," << st.y;
  }
  // The press turned into a drag, so it was no click.
  EXPECT_TRUE(ui->clicked_ids.empty());
  EXPECT_EQ(ui->drag.active, 0u);
}

TEST_F(UiPointer, ThumbDragAndTrackClicks) {
  const NodeId list = id_of(*ui, "list");
  auto scroll = [&] { return ui->scroll_offsets.count(list) ? ui->scroll_offsets.at(list) : 0.0f; };
  // Viewport 100, range 200: track 96 from y 102, thumb 32, travel 64, ratio 3.125.
  ui->pointer(190, 110, 1);  // on the thumb: no jump
  EXPECT_EQ(scroll(), 0.0f);
  EXPECT_EQ(ui->drag.mode, 2);
  EXPECT_FALSE(ui->active);
  ui->pointer(190, 120, 1);
  EXPECT_EQ(scroll(), 31.25f);
  ui->pointer(190, 120, 0);
  ui->set_scroll(list, 0.0f);
  ui->pointer(190, 180, 1);  // on the track below the thumb: the thumb centres on the pointer
  EXPECT_EQ(scroll(), 193.75f);
  ui->pointer(190, 170, 1);
  EXPECT_EQ(scroll(), 162.5f);
  ui->pointer(190, 100, 1);
  EXPECT_EQ(scroll(), 0.0f);
  ui->pointer(190, 300, 1);
  EXPECT_EQ(scroll(), 200.0f);
  ui->pointer(190, 300, 0);
  EXPECT_TRUE(ui->clicked_ids.empty());
}

TEST_F(UiPointer, DraggableContentArmsNoDrag) {
  const NodeId list = id_of(*ui, "list");
  ui->set_scroll(list, 100.0f);
  ui->pointer(10, 160, 1);  // on the draggable item
  EXPECT_EQ(ui->drag.active, 0u);
  ui->pointer(10, 190, 1);
  EXPECT_EQ(ui->scroll_offsets.at(list), 100.0f);
  ui->pointer(10, 190, 0);
  EXPECT_EQ(ui->clicked_ids, std::deque<std::string>{"free"});
}

TEST_F(UiPointer, EnterOutermostFirstLeaveInnermostFirst) {
  struct Step {
    float x, y;
    const char* events;
  };
  const Step steps[] = {
      {600, 300, ""},
      {320, 15,
       "mouseover@label/label mouseover@btn/label mouseenter@btn/btn mouseenter@label/label "
       "mousemove@label/label "
       "mousemove@btn/label"},
      {600, 300,
       "mouseout@label/label mouseout@btn/label mouseleave@label/label mouseleave@btn/btn"},
  };
  for (const Step& s : steps) EXPECT_EQ(step(s.x, s.y, 0), s.events) << s.x << "," << s.y;
}

TEST_F(UiPointer, HookDeadlineCutsAStuckListener) {
  eval(*ui,
       "document.getElementById('item').addEventListener('click', () => { for (;;) {} });"
       "host.on('ping', () => {})");
  ev_reset();
  auto start = std::chrono::steady_clock::now();
  ui->pointer(10, 110, 1);
  ui->pointer(10, 110, 0);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(s, 1.0);  // 250 ms, not a script's 2 s
  ASSERT_EQ(ui->log.lines.size(), 1u) << joined_log(*ui);
  EXPECT_EQ(ui->log.lines[0].rfind("[js error] event: InternalError: interrupted", 0), 0u)
      << ui->log.lines[0];
  EXPECT_EQ(ui->host_call("ping", "{}"), 1);
}

TEST_F(UiPointer, DragsAtScaleTwo) {
  // The 8 px threshold is in window pixels; scroll offsets move by page pixels.
  const NodeId list = id_of(*ui, "list");
  ui->scale = 2.0f;
  auto scroll = [&] { return ui->scroll_offsets.count(list) ? ui->scroll_offsets.at(list) : 0.0f; };
  ui->pointer(200, 300, 1);
  ui->pointer(200, 306, 1);
  EXPECT_EQ(scroll(), 0.0f);
  ui->pointer(200, 308, 1);
  ui->pointer(200, 272, 1);
  EXPECT_EQ(scroll(), 18.0f);
  ui->pointer(200, 272, 0);
  ui->set_scroll(list, 0.0f);
  ui->pointer(380, 360, 1);  // track click at page (190, 180)
  EXPECT_EQ(scroll(), 193.75f);
  ui->pointer(380, 340, 1);
  EXPECT_EQ(scroll(), 162.5f);
  ui->pointer(380, 340, 0);
  eval(*ui,
       "var at = ''; document.getElementById('btn').addEventListener('mousedown', e => { at = "
       "e.clientX + ',' + e.clientY })");
  ui->pointer(700, 50, 1);
  EXPECT_EQ(eval(*ui, "at"), "350,25");
}

TEST_F(UiPointer, ScrollBarStripHonoursBorderAndPadding) {
  const NodeId list = id_of(*ui, "list");
  ui->styles[list].border_widths[1] = 5.0f;
  const_cast<LayoutBox*>(find_box(*ui->root_box, list))->content_y = 10.0f;
  // Range 220, viewport 80, track 76 from y 112, thumb 24, travel 52; the strip starts at x 172.
  struct Case {
    float x, y, before, after;
    std::uint8_t mode;
  };
  const Case cases[] = {
      {173, 150, 0, 110, 2},    // below the thumb: jumps so the thumb centres on the pointer
      {171, 150, 0, 0, 0},      // just left of the strip: a content drag is armed
      {190, 120, 220, 0, 2},    // above the thumb (164..188 at the end of the range)
      {190, 170, 220, 220, 2},  // on the thumb: no jump
  };
  for (const Case& c : cases) {
    ui->set_scroll(list, c.before);
    ui->pointer(c.x, c.y, 1);
    EXPECT_EQ(ui->scroll_offsets.at(list), c.after) << c.x << "," << c.y;
    EXPECT_EQ(ui->drag.mode, c.mode) << c.x << "," << c.y;
    EXPECT_EQ(ui->drag.active, 1u);
    ui->pointer(c.x, c.y, 0);
  }
}

TEST_F(UiPointer, SetScrollClampsToTheBoxRange) {
  const NodeId list = id_of(*ui, "list");
  struct Case {
    float value, stored;
  };
  const Case cases[] = {{50, 50}, {250, 200}, {-5, 0}, {NAN, 0}, {INFINITY, 0}, {200, 200}};
  for (const Case& c : cases) {
    ui->set_scroll(list, c.value);
    EXPECT_EQ(ui->scroll_offsets.at(list), c.stored) << c.value;
  }
  std::uint64_t v = ui->document.version;
  ui->set_scroll(list, 200);
  EXPECT_EQ(ui->document.version, v);
  // A node without a box is not limited from above.
  ui->set_scroll(id_of(*ui, "btn") + 1000, 5000);
  EXPECT_EQ(ui->scroll_offsets.at(id_of(*ui, "btn") + 1000), 5000);
}

}  // namespace
}  // namespace vel::ui
