// Rings: the prelude's ring hook, and what a collection's hand-off leaves for
// wrappers made later and for trees inserted again.

#include "host/script.h"
#include "js_support.h"

namespace vel::ui {
namespace {

using jstest::check_cases;
using jstest::eval;

// Makes the prelude's ring hook callable from test code as `ring`.
void expose_ring_hook(Ui& ui) {
  JSContext* ctx = ui.js->context;
  JSValue g = JS_GetGlobalObject(ctx);
  JS_SetPropertyStr(ctx, g, "ring", JS_DupValue(ctx, ui.js->hook(Hook::Ring)));
  JS_FreeValue(ctx, g);
}

TEST(JsRings, RingHookGivesEachTreeOneRing) {
  auto ui = jstest::page("<script>var mk = t => document.createElement(t);</script>");
  expose_ring_hook(*ui);
  check_cases(
      *ui,
      {
          {"var a = [mk('a'), mk('b'), mk('c')], b = [mk('x')];"
           " ring([[a, [a[0]]], [b, b]]);"
           " [a[0].__velui_ring === a[1].__velui_ring, a[2].__velui_ring === a[0].__velui_ring,"
           " a[0].__velui_ring !== b[0].__velui_ring, a[0].__velui_ring.length, "
           "b[0].__velui_ring[0] === b[0]].join()",
           "true,true,true,1,true"},
          {"Object.keys(a[0]).includes('__velui_ring')", "false"},
          // Rings a tree already had are merged into the first one found.
          {"var m1 = mk('m'), m2 = mk('n'), r0 = [m1], r1 = [m2, m1];"
           " var c = [mk('p'), mk('q'), mk('r')];"
           " Object.defineProperty(c[0], '__velui_ring', {value: r0, writable: true, configurable: "
           "true});"
           " Object.defineProperty(c[1], '__velui_ring', {value: r1, writable: true, configurable: "
           "true});"
           " ring([[c, [c[2], m1]]]);"
           " [c[2].__velui_ring === r0, r0.length, r0[1] === m2, r0[2] === c[2]].join()",
           "true,3,true,true"},
          {"var e = [mk('s')]; Object.defineProperty(e[0], '__velui_ring', {value: 'no', writable: "
           "true, configurable: true});"
           " ring([[e, []]]); Array.isArray(e[0].__velui_ring) && e[0].__velui_ring.length",
           "0"},
      });
}

// A page that keeps a detached tree with a listener on a node no script
// refers to, and piles up enough removals for the next render to collect.
constexpr std::string_view KEPT_TREE =
    "<body><div id=host></div><script>"
    "var hits = 0, top_ = document.createElement('section');"
    " top_.innerHTML = '<b id=kid>k<i>leaf</i></b>';"
    " top_.firstChild.addEventListener('click', () => hits++);"
    " for (let i = 0; i < 64; i++) { const n = document.createElement('p'); "
    "document.body.appendChild(n); n.remove(); }"
    "</script></body>";

NodeId kid_of(const Ui& ui) {
  for (NodeId i = 0; i < ui.document.nodes.size(); ++i) {
    const std::string* id = first_attr(ui.document.node(i), "id");
    if (id && *id == "kid") return i;
  }
  ADD_FAILURE() << "no kid";
  return 0;
}

TEST(JsRings, HandOffLeavesTheTreeToItsRing) {
  auto ui = jstest::page(KEPT_TREE);
  JsHost& host = *ui->js;
  const NodeId kid = kid_of(*ui);
  ASSERT_TRUE(host.held[kid]);
  ui->render(64, 64);
  EXPECT_TRUE(host.ring_active);
  EXPECT_FALSE(host.held[kid]);
  ASSERT_TRUE(host.wrappers[kid].present) << "the ring keeps the listening wrapper";
  check_cases(
      *ui, {
               {"top_.firstChild.click(); hits", "1"},
               // A wrapper made now for a node of the tree joins its ring.
               {"var leaf = top_.firstChild.lastChild; leaf.__velui_ring === top_.__velui_ring"
                " && Array.isArray(leaf.__velui_ring)",
                "true"},
               {"document.getElementById('host').appendChild(top_);"
                " [top_.__velui_ring, top_.firstChild.__velui_ring, leaf.__velui_ring].join('|')",
                "||"},
           });
  EXPECT_TRUE(host.held[kid]);
  // Held again: it survives the script letting go of the whole tree.
  eval(*ui, "top_ = null; leaf = null");
  JS_RunGC(host.runtime);
  EXPECT_TRUE(host.wrappers[kid].present);
  EXPECT_EQ(eval(*ui, "document.getElementById('kid').click(); hits"), "2");
}

TEST(JsRings, ThrowingRingHookKeepsTheHolds) {
  auto ui = jstest::page(KEPT_TREE);
  JsHost& host = *ui->js;
  const NodeId kid = kid_of(*ui);
  ui->log.lines.clear();
  eval(*ui, "Object.preventExtensions(top_)");
  ui->render(64, 64);
  EXPECT_TRUE(host.held[kid]);
  ASSERT_EQ(jstest::log_of(*ui).size(), 1u) << jstest::joined_log(*ui);
  EXPECT_EQ(jstest::log_of(*ui)[0].rfind("[js error] collect: TypeError: ", 0), 0u)
      << jstest::joined_log(*ui);
  EXPECT_EQ(eval(*ui, "top_.firstChild.click(); hits"), "1");
}

}  // namespace
}  // namespace vel::ui
