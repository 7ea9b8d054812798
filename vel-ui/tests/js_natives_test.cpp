// The natives on `d`, called directly: entry rules, argument conversions,
// results and error texts, wrapper identity and the host's holds.

#include <cmath>
#include <cstring>

#include "js_support.h"

namespace vel::ui {
namespace {

using jstest::Case;
using jstest::check_cases;
using jstest::eval;

// No whitespace stands between the tags, so `div` has exactly three children: `p1`, the bare text
// and `p2`. The child counts and sibling steps below rely on that; a line break added here would
// become a text node and shift them. The `style` value mixes spacing, upper case and `!important`
// on purpose for StyleAttribute, whose first write is expected to come back in normal form.
constexpr std::string_view FIXTURE =
    "<html><head></head><body>"
    "<div id=\"a\" class=\"x y\" style=\"color:red;WIDTH: 10px !important\">"
    "<p id=\"p1\">one</p>text<p id=\"p2\">two</p></div>"
    "<ul id=\"list\"><li>1</li><li class=\"k\">2</li></ul>"
    "<script>0</script></body></html>";

// Gives a test its own page, so edits made by one test do not reach another. The caller must keep
// the returned Ui alive for as long as it uses the `JsHost` reached through `ui->js`.
std::unique_ptr<Ui> fixture() {
  std::unique_ptr<Ui> ui = jstest::page(FIXTURE);
  jstest::expose_natives(*ui);
  // The globals are strong references, so these wrappers stay alive between calls and later `===`
  // checks compare against the same objects. Relation 3 is the next sibling and 1 the first child:
  // `mid` is the text between the paragraphs and `one` is the text inside `p1`. This must run
  // after `expose_natives`, since it already uses `d`.
  eval(*ui,
       "var doc = d.node(0), div = d.byId('a'), p1 = d.byId('p1'), p2 = d.byId('p2'),"
       " mid = d.rel(p1, 3), one = d.rel(p1, 1);");
  return ui;
}

// Reads that leave the tree alone.
TEST(JsNatives, TreeReading) {
  auto ui = fixture();
  // `join()` prints null as an empty string, so four nulls read as ",,,". Kinds are the DOM
  // nodeType numbers: 1 element, 3 text, 9 document, 11 fragment. For `rel`, 0 is the parent, 1
  // and 2 the first and last child, 3 and 4 the next and previous sibling, while 7 and 8 step over
  // text: from `p1`, 3 gives `mid` but 7 gives `p2`. The flag of `kids` keeps elements alone (3
  // children become 2), and that of `html` includes the node's own tag.
  check_cases(*ui, {
                       {"d.node(5) === d.node(5)", "true"},
                       {"d.idx(d.node(5))", "5"},
                       {"[d.node(NaN), d.node(-1), d.node(1e30), d.node(Infinity)].join()", ",,,"},
                       {"d.node(0.9) === doc", "true"},
                       {"[d.kind(doc), d.tag(doc)].join()", "9,#root"},
                       {"[d.kind(div), d.kind(mid), d.kind(d.create('#frag'))].join()", "1,3,11"},
                       {"d.tag(mid) === null && d.tag(div) === 'div'", "true"},
                       // rel: NaN reads as 0, fractions are cut, out-of-range kinds give null.
                       {"d.rel(p1, NaN) === div", "true"},
                       {"[d.rel(p1, 9), d.rel(p1, -1), d.rel(doc, 0)].join()", ",,"},
                       {"d.rel(div, 5.7) === p1", "true"},
                       {"d.rel(div, 1) === p1 && d.rel(div, 2) === p2", "true"},
                       {"d.rel(p1, 3) === mid && d.rel(p1, 7) === p2", "true"},
                       {"d.rel(p2, 4) === mid && d.rel(p2, 8) === p1", "true"},
                       {"d.rel(mid, 5) === null && d.rel(d.create('b'), 3) === null", "true"},
                       {"[d.kids(div, false).length, d.kids(div, true).length, d.kids(mid, "
                        "false).length].join()",
                        "3,2,0"},
                       {"d.kids(div, false) !== d.kids(div, false)", "true"},
                       {"d.kids(div, false)[1] === mid", "true"},
                       {"[d.connected(doc), d.connected(one), d.connected(d.create('b'))].join()",
                        "true,true,false"},
                       {"[d.contains(div, div), d.contains(div, one), d.contains(p1, div)].join()",
                        "true,true,false"},
                       {"d.text(div)", "onetexttwo"},
                       {"d.html(p1, true)", "<p id=\"p1\">one</p>"},
                       {"d.html(div, false)", "<p id=\"p1\">one</p>text<p id=\"p2\">two</p>"},
                       {"JSON.stringify(d.html(mid, false))", "\"\""},
                   });
}

// Arguments are checked from left to right, before any change to the tree. An object that merely
// has the wrapper prototype is still not a node.
TEST(JsNatives, NodeArgumentsAndConversions) {
  auto ui = fixture();
  // The cases share one page, so the `getAttr` of 'q' after each failing `setAttr` shows that
  // nothing was stored. Exceptions thrown by a script's own `toString` or `valueOf` come through
  // unchanged, even a bare 7. A lone surrogate is encoded as three bytes, none of them valid UTF-8
  // in that place, and each becomes U+FFFD: 'a', one surrogate and 'b' end up as five characters.
  check_cases(*ui, {
                       {"d.kind({})", "error: TypeError: argument 1 is not a node"},
                       {"d.kind(5)", "error: TypeError: argument 1 is not a node"},
                       {"d.kind(null)", "error: TypeError: argument 1 is not a node"},
                       {"d.kind()", "error: TypeError: argument 1 is not a node"},
                       {"d.contains(div, Object.create(Object.getPrototypeOf(div)))",
                        "error: TypeError: argument 2 is not a node"},
                       {"d.insert(div, p1, {})", "error: TypeError: argument 3 is not a node"},
                       // The first bad argument decides, and nothing changes.
                       {"d.setAttr({}, Symbol(), 1)", "error: TypeError: argument 1 is not a node"},
                       {"d.setAttr(div, 'q', Symbol())",
                        "error: TypeError: cannot convert symbol to string"},
                       {"d.getAttr(div, 'q')", "null"},
                       {"d.setAttr(div, 'q', {toString() { throw new RangeError('no'); }})",
                        "error: RangeError: no"},
                       {"d.getAttr(div, 'q')", "null"},
                       {"d.setScroll(div, {valueOf() { throw 7; }})", "error: 7"},
                       // Texts: ToString, lossy decoding of lone surrogates.
                       {"d.setAttr(div, 'n', null); d.getAttr(div, 'n')", "null"},
                       {"d.setAttr(div, 'u', undefined); d.getAttr(div, 'u')", "undefined"},
                       {"d.setAttr(div, 'f', 1.5); d.getAttr(div, 'f')", "1.5"},
                       {"d.setAttr(div, 's', 'a\\uD800b'); [...d.getAttr(div, 's')].map(c => "
                        "c.codePointAt(0).toString(16)).join()",
                        "61,fffd,fffd,fffd,62"},
                       // Error texts keep what follows an embedded NUL.
                       {"d.create('a\\0b')",
                        "error: TypeError: InvalidCharacterError: 'a b' is not a valid tag name"},
                   });
}

// Creation, insertion, removal, cloning and content changes, with the DOM error name carried
// inside the text of a TypeError.
TEST(JsNatives, TreeEditing) {
  auto ui = fixture();
  // Order matters here, since each edit stays in the tree for the cases after it. A missing,
  // undefined or null reference node appends, while `p1` as reference puts the new text first.
  // Inserting a fragment moves its children out, hence 0 kids left and `<em></em><s></s>` added
  // after "two". `p2` must be filled before the later case removes it. Removing the document or a
  // parentless node does nothing, and `setHtml` on a text node leaves its text as it was.
  check_cases(
      *ui,
      {
          {"d.tag(d.create('Div-2'))", "div-2"},
          {"d.create('2div')",
           "error: TypeError: InvalidCharacterError: '2div' is not a valid tag name"},
          {"d.create('my tag')",
           "error: TypeError: InvalidCharacterError: 'my tag' is not a valid tag name"},
          {"d.create('')", "error: TypeError: InvalidCharacterError: '' is not a valid tag name"},
          {"d.create('\\u00e9')",
           "error: TypeError: InvalidCharacterError: '\u00e9' is not a valid tag name"},
          {"d.create('#FRAG')",
           "error: TypeError: InvalidCharacterError: '#FRAG' is not a valid tag name"},
          {"d.insert(mid, d.create('b'))",
           "error: TypeError: HierarchyRequestError: parent is not an element"},
          {"d.insert(p1, div)",
           "error: TypeError: HierarchyRequestError: the new child contains the parent"},
          {"d.insert(d.create('b'), doc)",
           "error: TypeError: HierarchyRequestError: cannot insert the document"},
          {"d.insert(div, d.create('b'), one)",
           "error: TypeError: NotFoundError: the reference node is not a child of this node"},
          {"d.insert(div, d.create('i'), undefined); d.tag(d.rel(div, 2))", "i"},
          {"d.insert(div, d.create('u'), null); d.tag(d.rel(div, 2))", "u"},
          {"d.insert(div, d.createText('t'), p1); d.text(d.rel(div, 1))", "t"},
          {"(() => { const f = d.create('#frag'); d.insert(f, d.create('em')); d.insert(f, "
           "d.create('s'));"
           " d.insert(p2, f); return [d.kids(f, false).length, d.html(p2, false)].join(); })()",
           "0,two<em></em><s></s>"},
          {"d.remove(doc); d.remove(d.create('b')); d.connected(doc)", "true"},
          {"d.remove(p2); [d.connected(p2), d.rel(p2, 0)].join()", "false,"},
          {"d.clone(doc)", "error: TypeError: NotSupportedError: cannot clone the document"},
          {"(() => { const c = d.clone(div, true); return [c !== div, d.html(c, false) === "
           "d.html(div, false),"
           " d.kids(d.clone(div, false), false).length].join(); })()",
           "true,true,0"},
          {"d.setText(p1, ''); d.kids(p1, false).length", "0"},
          {"d.setText(p1, 'new'); d.text(p1)", "new"},
          {"d.setHtml(mid, '<b>x</b>'); d.text(mid)", "text"},
          {"d.setHtml(p1, '<b>x</b>y'); d.html(p1, false)", "<b>x</b>y"},
      });
}

// Writing the text a node already has must not count as a change, or code watching `version` would
// see edits that did not happen.
TEST(JsNatives, TextEditsMoveTheVersionOnlyOnChange) {
  auto ui = fixture();
  // Taken after the fixture is built, so parsing and setup do not count towards the difference.
  const std::uint64_t v0 = ui->document.version;
  eval(*ui, "d.setText(mid, 'text')");
  EXPECT_EQ(ui->document.version, v0);
  eval(*ui, "d.setText(mid, 'other')");
  // Exactly one step for one edit, so a change that bumped the version twice would fail here too.
  EXPECT_EQ(ui->document.version, v0 + 1);
}

// Attribute names are case-sensitive at this level: 'Foo' is stored as written and 'foo' does not
// find it. Any folding of case has to happen in the caller.
TEST(JsNatives, Attributes) {
  auto ui = fixture();
  // The `filter` case counts the characters that were accepted in a name, so 0 means all seven
  // were refused. On a text node a bad name still throws, as names are checked first, but a good
  // one is quietly ignored and reads back as null. `rmAttr` does not check names: 'not there'
  // contains a space and simply matches nothing. The last case also shows that the original order
  // survives adding and removing 'Foo'.
  check_cases(
      *ui, {
               {"d.getAttr(div, 'class')", "x y"},
               {"d.getAttr(div, 'CLASS')", "null"},
               {"d.getAttr(mid, 'id')", "null"},
               {"d.attrs(div).join()", "id,class,style"},
               {"d.attrs(mid).length", "0"},
               {"d.setAttr(div, 'a b', '')",
                "error: TypeError: InvalidCharacterError: 'a b' is not a valid attribute name"},
               {"d.setAttr(div, '', '')",
                "error: TypeError: InvalidCharacterError: '' is not a valid attribute name"},
               {"d.setAttr(div, 'a\\u00a0', '')",
                "error: TypeError: InvalidCharacterError: 'a\u00a0' is not a valid attribute name"},
               {"['\"', \"'\", '/', '<', '=', '>', '\\0'].filter(ch => { try { d.setAttr(div, 'a' "
                "+ ch, ''); return true; }"
                " catch (e) { return false; } }).length",
                "0"},
               {"d.setAttr(mid, 'x y', '')",
                "error: TypeError: InvalidCharacterError: 'x y' is not a valid attribute name"},
               {"d.setAttr(mid, 'ok', '1'); d.getAttr(mid, 'ok')", "null"},
               {"d.setAttr(div, 'Foo', '1'); [d.getAttr(div, 'foo'), d.getAttr(div, 'Foo')].join()",
                ",1"},
               {"d.rmAttr(div, 'Foo'); d.getAttr(div, 'Foo')", "null"},
               {"d.rmAttr(div, 'not there'); d.attrs(div).join()", "id,class,style"},
           });
}

// The last argument of `qs` picks the result: true gives the first match or null, false gives an
// array that may be empty.
TEST(JsNatives, SelectorsAndLookup) {
  auto ui = fixture();
  // The search covers descendants and leaves out the starting node, so `div` does not find itself.
  // The node `n` is created last but inserted before `p1`, which separates document order from
  // creation order. One bad part spoils a whole selector list: 'p, %%' throws although 'p' is
  // fine. `matches` parses the selector before it looks at the node, so '!!' throws even on a text
  // node, while '*' is false for text, document and fragment.
  check_cases(
      *ui,
      {
          {"d.byId('p2') === p2", "true"},
          {"d.byId('nope')", "null"},
          {"d.qs(doc, 'p', false).length", "2"},
          {"d.qs(doc, 'li.k', true) === d.rel(d.byId('list'), 2)", "true"},
          {"d.qs(div, 'div', true)", "null"},
          {"d.qs(div, 'div', false).length", "0"},
          // Document order, not the lowest NodeId.
          {"(() => { const n = d.create('p'); d.insert(div, n, p1); return d.qs(doc, 'p', true) "
           "=== n; })()",
           "true"},
          {"d.qs(doc, '', true)", "error: TypeError: SyntaxError: '' is not a valid selector"},
          {"d.qs(doc, 'p, %%', true)",
           "error: TypeError: SyntaxError: 'p, %%' is not a valid selector"},
          {"d.qs(doc, 'p,', false)", "error: TypeError: SyntaxError: 'p,' is not a valid selector"},
          {"[d.matches(div, 'body > div'), d.matches(div, 'p'), d.matches(div, 'p, .x')].join()",
           "true,false,true"},
          {"d.matches(mid, '*')", "false"},
          {"d.matches(mid, '!!')", "error: TypeError: SyntaxError: '!!' is not a valid selector"},
          {"[d.matches(doc, '*'), d.matches(d.create('#frag'), '*')].join()", "false,false"},
      });
}

// Hover is set straight on the Ui by node index, without any pointer event or layout.
TEST(JsNatives, SelectorsSeeHoverAndActive) {
  auto ui = fixture();
  const std::string p1 = eval(*ui, "d.idx(p1)");
  // `eval` returns text, so the index goes through a string before it is stored as a node number.
  ui->hover = std::stoull(p1);
  // Hovering a node hovers its ancestors as well, which makes four matches from a single index,
  // while the sibling `p2` stays out. No active node was set, so ':active' finds nothing.
  check_cases(*ui, {
                       {"d.qs(doc, ':hover', false).length", "4"},  // html, body, div, p
                       {"d.matches(p1, 'p:hover') && !d.matches(p2, 'p:hover')", "true"},
                       {"d.qs(doc, ':active', false).length", "0"},
                   });
}

// Edits to single declarations go through the `style` attribute itself, so `getAttr` shows the
// result at once.
TEST(JsNatives, StyleAttribute) {
  auto ui = fixture();
  // A set declaration moves to the end: `color` stood before `width` and comes out after it. Names
  // are trimmed and lower-cased, values trimmed, and `styleGet` leaves out `!important`. An empty
  // or blank value deletes the declaration, and deleting the last one removes the attribute, so
  // `getAttr` gives null and not an empty string. A blank name changes nothing, text nodes are
  // ignored, and of two declarations with the same name the later one is read.
  check_cases(
      *ui,
      {
          {"d.styleSet(div, 'color', 'blue', false); d.getAttr(div, 'style')",
           "width: 10px !important; color: blue;"},
          {"d.styleGet(div, ' Color ')", "blue"},
          {"d.styleGet(div, 'width')", "10px"},
          {"d.styleSet(div, 'width', '', false); d.getAttr(div, 'style')", "color: blue;"},
          {"d.styleSet(div, 'color', ' ', false); d.getAttr(div, 'style')", "null"},
          {"JSON.stringify(d.styleGet(div, 'color'))", "\"\""},
          {"d.styleSet(div, 'Margin-Top', ' 4px ', true); d.getAttr(div, 'style')",
           "margin-top: 4px !important;"},
          {"d.styleSet(div, ' ', 'x', false); d.getAttr(div, 'style')",
           "margin-top: 4px !important;"},
          {"d.styleSet(mid, 'color', 'red', false); d.getAttr(mid, 'style')", "null"},
          {"d.setAttr(p1, 'style', 'color: red; color: green'); d.styleGet(p1, 'color')", "green"},
      });
}

// Nothing has been rendered yet, so there are no boxes: `rect` is null and `metrics` is all zeros.
TEST(JsNatives, GeometryWithoutLayoutAndScrolling) {
  auto ui = fixture();
  // Without a layout there is no content height to clamp against, so 12.5 is kept as given. NaN,
  // negative and huge values all read back as 0; 1e300 is not cut down to some largest offset.
  // GeometryOfTheLastFrame covers clamping after a render.
  check_cases(*ui, {
                       {"d.rect(div)", "null"},
                       {"d.metrics(div).join()", "0,0,0"},
                       {"d.scroll(div)", "0"},
                       {"d.setScroll(div, 12.5); d.scroll(div)", "12.5"},
                       {"d.setScroll(div, NaN); d.scroll(div)", "0"},
                       {"d.setScroll(div, -3); d.scroll(div)", "0"},
                       {"d.setScroll(div, 1e300); d.scroll(div)", "0"},
                   });
}

// Calls that leave their result in the host, read here straight from its fields.
TEST(JsNatives, HostBookkeeping) {
  auto ui = fixture();
  JsHost& host = *ui->js;
  // `listen` adds a signed change to the count for an event name. The count stops at 0, so a
  // surplus removal cannot make it negative and swallow a later addition.
  eval(*ui, "d.listen('zz', -1)");
  EXPECT_EQ(host.listeners["zz"], 0);
  // 2 + 2147483647 would overflow a 32-bit int; the count stays at the largest value instead.
  eval(*ui, "d.listen('zz', 2); d.listen('zz', 2147483647)");
  EXPECT_EQ(host.listeners["zz"], 2147483647);
  // The change itself does not fit an int either, and it still has to end at 0 and not wrap
  // around.
  eval(*ui, "d.listen('zz', -1e12)");
  EXPECT_EQ(host.listeners["zz"], 0);

  // A negative time means that no timer is due, which the host stores as infinity. The second
  // argument is read as a flag.
  eval(*ui, "d.wake(-1, 0)");
  EXPECT_TRUE(std::isinf(host.next_due));
  EXPECT_FALSE(host.raf_pending);
  // Zero is a real due time, unlike -1, and any non-zero flag such as 2 asks for a frame.
  eval(*ui, "d.wake(0, 2)");
  EXPECT_EQ(host.next_due, 0.0);
  EXPECT_TRUE(host.raf_pending);
  // NaN behaves like "none" for both arguments. Each call replaces the earlier state, so the
  // pending frame from the call above is gone too.
  eval(*ui, "d.wake(NaN, NaN)");
  EXPECT_TRUE(std::isinf(host.next_due));
  EXPECT_FALSE(host.raf_pending);

  ui->log.lines.clear();
  // Level 1 is a warning and 2 an error; anything else, such as 7.9 or NaN, is logged without a
  // level.
  eval(*ui, "d.log(1, 'w'); d.log(2, 'e'); d.log(7.9, 'x'); d.log(NaN, 'n')");
  EXPECT_EQ(jstest::log_of(*ui),
            (std::vector<std::string>{"[js warn] w", "[js error] e", "[js] x", "[js] n"}));
}

// When the queue is full the oldest message goes, not the new one.
TEST(JsNatives, SendKeepsTheNewest4096Messages) {
  auto ui = fixture();
  ui->log.lines.clear();
  // That is 4097 messages for 4096 places, so exactly one is dropped: the 'retry' sent first.
  eval(*ui, "d.send('retry', '{}'); for (let i = 1; i <= 4096; i++) d.send('m', String(i))");
  ASSERT_EQ(ui->messages.size(), 4096u);
  // A message is its name, a line break and its payload. With 'retry' gone, the front is the first
  // 'm' of the loop.
  EXPECT_EQ(ui->messages.front(), "m\n1");
  EXPECT_EQ(ui->messages.back(), "m\n4096");
  // One drop gives one warning, and the text names the call the host should be making.
  EXPECT_EQ(jstest::log_of(*ui),
            (std::vector<std::string>{
                "[js warn] host.send: queue full (host is not reading velui_next_message), "
                "oldest message dropped"}));
}

// `path` walks from a node up through its ancestors and returns those that are pinned as
// listening, innermost first.
TEST(JsNatives, PathKeepsListeningNodes) {
  auto ui = fixture();
  // `one` is inside `p1`, so with `p1` and the document pinned the path is `p1`, then node 0; the
  // unpinned `div`, body and html are skipped. Unpinning `p1` leaves the document alone. The last
  // case shows that the walk also works in a detached tree and hands back the very wrapper the
  // script holds.
  check_cases(
      *ui,
      {
          {"d.path(one).length", "0"},
          {"d.pin(p1, 1); d.pin(doc, 1); d.path(one).map(d.idx).join() === [d.idx(p1), 0].join()",
           "true"},
          {"d.pin(p1, 0); d.path(one).length", "1"},
          {"(() => { const b = d.create('b'), i = d.create('i'); d.insert(b, i); d.pin(b, 1);"
           " return d.path(i)[0] === b; })()",
           "true"},
      });
}

// A wrapper lives as long as a script or the host refers to it; the node's slot in `wrappers`
// outlasts it.
TEST(JsNatives, WrappersAreFreedUnlessHeld) {
  auto ui = fixture();
  JsHost& host = *ui->js;
  // The text's wrapper is a temporary, so QuickJS frees it by reference count as soon as the
  // script ends. No collection is needed before the check.
  const NodeId t = std::stoull(eval(*ui, "d.idx(d.createText('gone'))"));
  // Guards the index below, which would otherwise read past the end if the node had no slot.
  ASSERT_LT(t, host.wrappers.size());
  EXPECT_FALSE(host.wrappers[t].present);

  // A pinned wrapper is held by the host until unpinned.
  const NodeId b = std::stoull(eval(
      *ui,
      "(() => { const w = d.create('b'); d.pin(w, 1); w.mark = 'kept'; return d.idx(w); })()"));
  // `w` was a local of the script, so the host's reference is the last one left. A forced
  // collection must not take the wrapper away.
  JS_RunGC(host.runtime);
  ASSERT_TRUE(host.wrappers[b].present);
  EXPECT_TRUE(host.held[b]);
  EXPECT_TRUE(host.listening[b]);
  // A property set by script is still there, so this is the same object and not a fresh wrapper
  // for node `b`.
  EXPECT_EQ(eval(*ui, "d.node(" + std::to_string(b) + ").mark"), "kept");
  eval(*ui,
       "d.pin(d.node(" + std::to_string(b) + "), 1)");  // a second pin takes no second reference
  // One unpin has to be enough after two pins. Had the second pin taken its own reference, the
  // wrapper would still be present below.
  eval(*ui, "d.pin(d.node(" + std::to_string(b) + "), 0)");
  EXPECT_FALSE(host.wrappers[b].present);
  EXPECT_FALSE(host.held[b]);
  // A new wrapper for the same node starts clean.
  EXPECT_EQ(eval(*ui, "d.node(" + std::to_string(b) + ").mark"), "undefined");
  // Making a new wrapper does not bring the listening mark back; the node would have to be pinned
  // again.
  EXPECT_FALSE(host.listening[b]);
}

// What a ring hand-off does to one wrapper: the host lets go of it.
void release_hold(JsHost& host, NodeId n) {
  // Call this for a held node only, since it gives up the one reference behind that flag. The flag
  // is cleared first because `JS_FreeValue` may free the wrapper at once. `listening` stays set on
  // purpose: the test below relies on it when the tree is connected again.
  host.held[n] = false;
  JS_FreeValue(host.context, host.wrappers[n].value);
}

// Covers both directions: a new wrapper in a detached tree joins the ring of that tree, and
// connecting the tree ends the ring and gives the hold back to the host.
TEST(JsNatives, RingJoinAndRejoin) {
  auto ui = fixture();
  JsHost& host = *ui->js;
  // A detached tree whose wrapper `top` carries the ring holding the
  // listening `kid`, as a collection leaves it.
  const NodeId kid = std::stoull(
      eval(*ui,
           "var top = d.create('section'), kid = d.create('b'), leaf = d.createText('x');"
           " d.insert(top, kid); d.insert(kid, leaf); d.pin(kid, 1);"
           " var R = [kid]; Object.defineProperty(top, '__velui_ring', {value: R, writable: true, "
           "configurable: true});"
           " var leafId = d.idx(leaf), kidId = d.idx(kid); leaf = kid = null; kidId"));
  // Set by hand, together with the release below, because no collection runs in this test. The
  // wrapper of `kid` survives the release since the global array `R` still refers to it.
  host.ring_active = true;
  release_hold(host, kid);
  // The script dropped `leaf`, so `d.node(leafId)` makes a new wrapper, which must pick up `R`
  // from its tree. `kid` still has its wrapper, reached through `R[0]`. Inserting `top` into the
  // connected `div` takes the ring property off both `top` and `kid`; two undefined values join to
  // ",".
  check_cases(
      *ui, {
               {"d.node(leafId).__velui_ring === R", "true"},
               {"d.node(kidId) === R[0]", "true"},
               // Connected trees have no rings.
               {"(() => { const n = d.create('i'); d.insert(div, n); return "
                "d.node(d.idx(n)).__velui_ring; })()",
                "undefined"},
               {"d.insert(div, top); [top.__velui_ring, d.node(kidId).__velui_ring].join()", ","},
           });
  // Without the ring the host must hold the listening `kid` again, or its wrapper and the handlers
  // on it could be lost while the node is in the page.
  EXPECT_TRUE(host.held[kid]);
  // Under a detached parent nothing changes.
  EXPECT_EQ(eval(*ui,
                 "var other = d.create('div');"
                 " Object.defineProperty(other, '__velui_ring', {value: [], writable: true, "
                 "configurable: true});"
                 " d.insert(d.create('p'), other); Array.isArray(other.__velui_ring)"),
            "true");
}

// A cleared `host.ui` stands for a page being torn down. Scripts can still hold the functions
// then, so each one has to check before touching the page.
TEST(JsNatives, EveryNativeRefusesWhileUnloading) {
  auto ui = fixture();
  JsHost& host = *ui->js;
  // Collected while the page is still up, since the check below can no longer ask the natives for
  // anything.
  eval(*ui, "var names = Object.keys(d); var fns = names.map(n => d[n]);");
  // From here until the pointer is restored, every native call has to throw.
  host.ui = nullptr;
  JSContext* ctx = host.context;
  const char* code =
      "fns.filter(f => { try { f(doc, 1, 2, 3); return true; } catch (e) {"
      " return !(e instanceof TypeError && e.message === 'the page is unloading'); } }).length";
  // The script counts functions that returned or threw something other than the expected
  // TypeError, so "0" means that all of them refused.
  JSValue v = JS_Eval(ctx, code, std::strlen(code), "t.js", 0);
  EXPECT_EQ(js_string(ctx, v), "0");
  // `js_string` leaves ownership of `v` with the caller, so the reference is dropped here.
  JS_FreeValue(ctx, v);
  // Put back before `eval` is used again and before the Ui is destroyed.
  host.ui = ui.get();
  // Pins names and order, so a new, renamed or moved native needs a change here and in the digits
  // below.
  EXPECT_EQ(eval(*ui, "names.join()"),
            "node,idx,kind,tag,getAttr,setAttr,rmAttr,attrs,rel,kids,insert,remove,clear,text,"
            "setText,html,setHtml,"
            "create,createText,clone,byId,qs,matches,contains,connected,styleGet,styleSet,rect,"
            "scroll,setScroll,"
            "metrics,path,send,log,listen,wake,setProto,pin");
  // One digit for each name above, in the same order: `node` takes 1 argument, `setAttr` 3,
  // `styleSet` 4. Joining without a separator works while all counts stay below ten.
  EXPECT_EQ(eval(*ui, "fns.map(f => f.length).join('')"), "11112321223111222112132212411211222212");
}

// Geometry comes from the last rendered frame, while the scroll offset changes at once.
TEST(JsNatives, GeometryOfTheLastFrame) {
  auto ui = jstest::page(
      "<body style='margin: 0'><div id=a style='height: 40px'></div>"
      "<div id=s style='height: 50px; overflow: scroll'><div id=in style='height: "
      "200px'></div></div>"
      "<span id=t>x</span><script>0</script></body>");
  jstest::expose_natives(*ui);
  eval(*ui, "var a = d.byId('a'), s = d.byId('s'), inner = d.byId('in'), t = d.byId('t')");
  // Fixes the page width at 200, which the widths below repeat.
  ui->render(200, 100);
  // `rect` is x, y, width, height; `metrics` is content height, visible height, width. The box `s`
  // shows 50 of its 200 pixels, so its offset can reach 200 - 50 = 150, and a request for 500
  // stops there.
  check_cases(*ui, {
                       {"d.rect(a).join()", "0,0,200,40"},
                       {"d.metrics(a).join()", "40,40,200"},
                       {"d.metrics(s).join()", "200,50,200"},
                       {"d.rect(inner).join()", "0,40,200,200"},
                       {"d.setScroll(s, 30); d.scroll(s)", "30"},
                       {"d.setScroll(s, 500); d.scroll(s)", "150"},
                   });
  // The new offset reaches `rect` only with another frame.
  ui->render(200, 100);
  // `inner` started at y 40 and has been scrolled by 150, which gives -110, while `s` itself stays
  // at 40. The inline span has no rectangle even after rendering, so callers must expect null for
  // connected elements too.
  check_cases(*ui, {
                       {"d.rect(inner).join()", "0,-110,200,200"},
                       {"d.rect(s).join()", "0,40,200,50"},
                       {"d.rect(t)", "null"},
                       {"d.metrics(t).join()", "0,0,0"},
                   });
}

}  // namespace
}  // namespace vel::ui
