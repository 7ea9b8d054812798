// The DOM that page scripts see: node properties and methods, document,
// class lists, style and dataset objects, and the globals.

#include "js_support.h"

namespace vel::ui {
namespace {

using jstest::check_cases;
using jstest::eval;

// The markup has no white space between the children of #a, so p1.nextSibling is the text node
// "text" and #a has 3 child nodes but 2 element children. A space or line break added there would
// change those counts and the node that `mid` names. The page script uses `var` so that a, p1, p2,
// mid and list become globals which code run later by eval can read. They keep naming the same
// nodes after a case moves or detaches them.
constexpr std::string_view FIXTURE =
    "<html><head><title>t</title></head><body>"
    "<div id=\"a\" class=\"x y\"><p id=\"p1\">one</p>text<p id=\"p2\" "
    "data-foo-bar=\"1\">two</p></div>"
    "<ul id=\"list\"><li>1</li><li class=\"k m\">2</li><li class=\"m\">3</li></ul>"
    "<script>var a = document.getElementById('a'), p1 = document.getElementById('p1'),"
    " p2 = document.getElementById('p2'), mid = p1.nextSibling, list = "
    "document.getElementById('list');</script>"
    "</body></html>";

// Array join prints null and undefined as empty strings, which is why "9|#document||" is followed
// by a row telling the null localName from the undefined tagName. The rows also fix choices
// particular to this DOM: a fragment prints as an HTMLDocument, and the document is its own
// ownerDocument. `typeof` is used for the names that must not exist because it gives "undefined"
// where a plain read would throw. The name `d` is absent here since expose_natives is not called.
TEST(JsPrelude, DocumentAndNodeKinds) {
  auto ui = jstest::page(FIXTURE);
  // The rows run in order as global code in one context, so a `const` made by one row stays
  // declared for the rows after it. A second `const f` in this table would fail as a
  // redeclaration.
  check_cases(
      *ui,
      {
          {"[document.nodeType, document.nodeName, document.tagName, document.localName].join('|')",
           "9|#document||"},
          {"document.localName === null && document.tagName === undefined", "true"},
          {"String(document)", "[object HTMLDocument]"},
          {"const f = document.createDocumentFragment(); [f.nodeType, f.nodeName, "
           "String(f)].join('|')",
           "11|#FRAG|[object HTMLDocument]"},
          {"[a.nodeType, a.nodeName, a.tagName, a.localName, String(a)].join('|')",
           "1|DIV|DIV|div|[object HTMLElement]"},
          {"[mid.nodeType, mid.nodeName, String(mid), mid.nodeValue, mid.data].join('|')",
           "3|#text|[object Text]|text|text"},
          {"[a.nodeValue, a.data].join('|') === '|' && a.nodeValue === null && a.data === "
           "undefined",
           "true"},
          {"document.documentElement.tagName + document.body.tagName + document.head.tagName",
           "HTMLBODYHEAD"},
          {"[document.defaultView === window, window === self, self === globalThis, "
           "document.readyState].join()",
           "true,true,true,complete"},
          {"document.ownerDocument === document && a.ownerDocument === document", "true"},
          {"[Node.ELEMENT_NODE, Node.TEXT_NODE, Node.DOCUMENT_NODE, Node.DOCUMENT_FRAGMENT_NODE, "
           "Object.isFrozen(Node)].join()",
           "1,3,9,11,true"},
          {"document.createElement('SPAN').tagName", "SPAN"},
          {"document.createTextNode(5).textContent", "5"},
          {"document.getElementById('nope')", "null"},
          // The document's own properties are fixed.
          {"document.getElementById = null; typeof document.getElementById", "function"},
          {"Object.keys(document).length", "0"},
          // No global element classes, and the prelude's natives are out of reach.
          {"[typeof HTMLElement, typeof d, typeof LS, typeof P].join()",
           "undefined,undefined,undefined,undefined"},
      });
}

// Without html, body or head elements, documentElement is the div, body falls back to the document
// itself and head is null. The page still carries a trivial script because page() fails the test
// when there is no script host.
TEST(JsPrelude, DocumentFallbacks) {
  auto ui = jstest::page("<div id=x></div><script>0</script>");
  check_cases(*ui, {
                       {"document.documentElement.id", "x"},
                       {"document.body === document", "true"},
                       {"document.head", "null"},
                   });
}

// Rows build on the changes of earlier ones: after p1 becomes "x" and mid "mm", the text of #a is
// "x" + "mm" + "two", and the ignored write to a.nodeValue leaves it so. Null is treated
// differently by property: className stores the string "null", while textContent empties the node.
// `children` gives a new array on each read but the same wrapper for the same node, so nodes may
// be compared with === and collections may not. Nothing has been rendered, so sizes read 0 and
// scrollTop keeps 12 unclamped.
TEST(JsPrelude, NodeProperties) {
  auto ui = jstest::page(FIXTURE);
  check_cases(
      *ui,
      {
          {"[a.id, a.className, mid.id].join('|')", "a|x y|"},
          {"a.id = 7; a.getAttribute('id')", "7"},
          {"a.className = null; a.getAttribute('class')", "null"},
          {"typeof a.getAttribute('class')", "string"},
          {"a.textContent", "onetexttwo"},
          {"a.innerText === a.textContent", "true"},
          {"p1.textContent = null; [p1.childNodes.length, p1.textContent === ''].join()", "0,true"},
          {"p1.textContent = 'x'; p1.innerHTML", "x"},
          {"mid.nodeValue = 'mm'; mid.data", "mm"},
          {"a.nodeValue = 'ignored'; a.textContent", "xmmtwo"},
          {"p1.innerHTML = '<b>1</b>2'; p1.outerHTML", "<p id=\"p1\"><b>1</b>2</p>"},
          {"p1.innerHTML = undefined; p1.innerHTML === ''", "true"},
          {"[a.hidden, (a.hidden = 'yes', a.getAttribute('hidden') === ''), (a.hidden = 0, "
           "a.hasAttribute('hidden'))].join()",
           "false,true,false"},
          {"p2.parentNode === a && p2.parentElement === a && a.parentElement === document.body",
           "true"},
          {"document.documentElement.parentElement === null && document.documentElement.parentNode "
           "=== document",
           "true"},
          {"a.firstChild === p1 && a.lastChild === p2 && p1.nextSibling === mid && "
           "p2.previousSibling === mid",
           "true"},
          {"a.firstElementChild === p1 && a.lastElementChild === p2 && p1.nextElementSibling === p2"
           " && p2.previousElementSibling === p1",
           "true"},
          {"a.children !== a.children && a.children[0] === a.children[0]", "true"},
          {"a.firstChild === a.childNodes[0] && Array.isArray(a.childNodes)", "true"},
          {"[a.children.length, a.childNodes.length, a.childElementCount].join()", "2,3,2"},
          {"[a.isConnected, document.createElement('b').isConnected].join()", "true,false"},
          {"a.scrollTop = 'abc'; a.scrollTop", "0"},
          {"a.scrollTop = '12'; a.scrollTop", "12"},
          {"[a.scrollHeight, a.clientHeight, a.clientWidth, a.offsetWidth, a.offsetHeight].join()",
           "0,0,0,0,0"},
          {"JSON.stringify(a.getBoundingClientRect())",
           "{\"x\":0,\"y\":0,\"width\":0,\"height\":0,\"left\":0,\"top\":0,\"right\":0,\"bottom\":"
           "0}"},
          {"a.style = 'color: red'; a.getAttribute('style')", "color: red"},
          // A property without setter: ignored in sloppy code, refused in strict code.
          {"a.nodeType = 5; a.nodeType", "1"},
          {"(function () { 'use strict'; a.nodeType = 5; })()",
           "error: TypeError: no setter for property"},
      });
}

// Names are matched without regard to case, so 'Data-X' is found again as 'DATA-x'.
// toggleAttribute returns whether the attribute is present afterwards, and its second argument
// counts by truthiness, so 1 and 0 act as true and false. The row expecting "id,class" relies on
// the earlier rows having removed both data-x and t again.
TEST(JsPrelude, AttributeMethods) {
  auto ui = jstest::page(FIXTURE);
  check_cases(
      *ui, {
               {"a.setAttribute('Data-X', 5); [a.getAttribute('DATA-x'), "
                "a.hasAttribute('data-X')].join()",
                "5,true"},
               {"a.removeAttribute('DATA-X'); a.hasAttribute('data-x')", "false"},
               {"[a.toggleAttribute('t'), a.hasAttribute('t'), a.toggleAttribute('t'), "
                "a.hasAttribute('t')].join()",
                "true,true,false,false"},
               {"[a.toggleAttribute('t', true), a.toggleAttribute('t', 1), a.getAttribute('t') === "
                "''].join()",
                "true,true,true"},
               {"[a.toggleAttribute('t', false), a.toggleAttribute('t', 0)].join()", "false,false"},
               {"a.getAttributeNames().join()", "id,class"},
               {"a.setAttribute('a b', 1)",
                "error: TypeError: InvalidCharacterError: 'a b' is not a valid attribute name"},
           });
}

// The rows form one sequence. #a starts as p1, text, p2; b and i are appended, s is put in front
// and removed again, and em takes the place of p1, which leaves the 5 children that the deep clone
// reports. In the list, 'a', 'b' and the li make 3 children, and 'c', a new li and 1 make 6.
// Strings become separate text nodes, so after before('<') the first child is only "<", and
// replacing it with 'r' and 's' gives "rsz>!". Nodes without a parent ignore before, after and
// replaceWith.
TEST(JsPrelude, TreeMethods) {
  auto ui = jstest::page(FIXTURE);
  check_cases(
      *ui,
      {
          {"const b = document.createElement('b'); a.appendChild(b) === b && a.lastChild === b",
           "true"},
          {"const i = document.createElement('i'); a.insertBefore(i, null) === i && a.lastChild "
           "=== i",
           "true"},
          {"const s = document.createElement('s'); a.insertBefore(s, p1); a.firstChild.tagName",
           "S"},
          {"a.removeChild(list)",
           "error: Error: NotFoundError: the node is not a child of this node"},
          {"try { a.removeChild(list) } catch (e) { e instanceof TypeError }", "false"},
          {"a.removeChild(a.firstChild).tagName", "S"},
          {"a.replaceChild(p1, p1) === p1 && a.firstChild === p1", "true"},
          {"a.replaceChild(document.createElement('em'), list)",
           "error: Error: NotFoundError: the node is not a child of this node"},
          {"const e = document.createElement('em'); a.replaceChild(e, p1) === p1 && a.firstChild "
           "=== e && !p1.isConnected",
           "true"},
          {"a.appendChild({})", "error: TypeError: argument 2 is not a node"},
          {"list.innerHTML = '<li>x</li>'; list.prepend('a', 'b'); list.textContent", "abx"},
          {"list.append('c', document.createElement('li'), 1); list.childNodes.length", "6"},
          {"list.replaceChildren('z'); list.innerHTML", "z"},
          {"const f = list.firstChild; f.before('<'); f.after('>', '!'); list.textContent", "<z>!"},
          {"document.createElement('b').after('x'); document.createElement('b').before('x')",
           "undefined"},
          {"list.firstChild.replaceWith('r', 's'); list.textContent", "rsz>!"},
          {"document.createElement('b').replaceWith('x')", "undefined"},
          {"[list.hasChildNodes(), document.createElement('b').hasChildNodes()].join()",
           "true,false"},
          {"[a.contains(null), a.contains(undefined), a.contains(a), a.contains(list)].join()",
           "false,false,true,false"},
          {"const c = a.cloneNode(true); [c.id, c.childNodes.length, "
           "a.cloneNode().childNodes.length].join()",
           "a,5,0"},
          {"list.remove(); list.isConnected", "false"},
      });
}

// Class names given together must all be present, in whatever order and spacing: ' m  k ' finds
// only the item with class "k m", while 'm' finds two. An empty class list matches nothing,
// whereas an empty selector throws. closest starts with the node itself, so p1.closest('p') is p1.
// The `Array.isArray(...) && ...length` row yields the length only if the result is a real array.
TEST(JsPrelude, Queries) {
  auto ui = jstest::page(FIXTURE);
  check_cases(*ui,
              {
                  {"document.querySelector('p') === p1 && a.querySelector('#p2') === p2", "true"},
                  {"document.querySelector('table')", "null"},
                  {"Array.isArray(document.querySelectorAll('li')) && "
                   "document.querySelectorAll('li').length",
                   "3"},
                  {"document.querySelector('')",
                   "error: TypeError: SyntaxError: '' is not a valid selector"},
                  {"document.getElementsByClassName('m').length", "2"},
                  {"document.getElementsByClassName(' m  k ').length", "1"},
                  {"document.getElementsByClassName('').length", "0"},
                  {"document.getElementsByTagName('p').length", "2"},
                  {"[a.matches('div.x'), a.matches('p')].join()", "true,false"},
                  {"p1.closest('div') === a && p1.closest('p') === p1", "true"},
                  {"[p1.closest('html') !== null, p1.closest('table'), mid.closest('div')].join()",
                   "true,,"},
                  {"p1.closest(':root').tagName", "HTML"},
              });
}

// Each read of classList makes a new object, so what one row changes reaches the next through the
// class attribute. Adding 'x', 'z', 'z' to " x\t\ny  " rewrites it as "x y z": white space is
// normalised and duplicates are dropped. Removing from an element without classes must not create
// an empty attribute. With 'x' present, toggle('x', true) keeps it and gives true, the plain
// toggle removes it and gives false, and the forced false changes nothing, leaving "z".
TEST(JsPrelude, ClassList) {
  auto ui = jstest::page(FIXTURE);
  check_cases(
      *ui,
      {
          {"a.classList !== a.classList", "true"},
          {"[a.classList.length, a.classList.value, String(a.classList), "
           "[...a.classList].join('+')].join('|')",
           "2|x y|x y|x+y"},
          {"[a.classList.item(1), a.classList.item(2), a.classList.contains('x'), "
           "a.classList.contains('q')].join()",
           "y,,true,false"},
          {"p1.classList.add('n'); p1.getAttribute('class')", "n"},
          {"a.setAttribute('class', ' x\\t\\ny  '); a.classList.add('x', 'z', 'z'); a.className",
           "x y z"},
          {"a.classList.remove('y', 'q'); a.className", "x z"},
          {"const v = document.createElement('b'); v.classList.remove('q'); "
           "v.hasAttribute('class')",
           "false"},
          {"[a.classList.toggle('x', true), a.classList.toggle('x'), a.classList.toggle('x', "
           "false), a.className].join('|')",
           "true|false|false|z"},
          {"[a.classList.replace('nope', 'w'), a.classList.replace('z', 'w'), a.className].join()",
           "false,true,w"},
      });
}

// Writes go to the style attribute, with declarations in the order they were first set. Camel case
// names become hyphenated, cssFloat stands for float, and custom properties keep their name.
// removeProperty returns the old value, here "green", and assigning null drops the declaration, so
// the last cssText is empty. Method names, inherited ones included, must resolve to functions
// instead of being read as CSS properties.
TEST(JsPrelude, StyleObject) {
  auto ui = jstest::page(FIXTURE);
  check_cases(
      *ui,
      {
          {"a.style.backgroundColor = 'red'; a.getAttribute('style')", "background-color: red;"},
          {"a.style.backgroundColor", "red"},
          {"a.style['--main-color'] = 'blue'; a.style.getPropertyValue('--main-color')", "blue"},
          {"a.style.cssFloat = 'left'; a.style.cssFloat + a.style.float", "leftleft"},
          {"a.getAttribute('style')", "background-color: red; --main-color: blue; float: left;"},
          {"a.style.setProperty('Color', 'green', 'important'); a.style.getPropertyValue('color')",
           "green"},
          {"a.style.removeProperty('COLOR') + '|' + a.style.color", "green|"},
          {"a.style.cssText", "background-color: red; --main-color: blue; float: left;"},
          {"a.style.cssText = 'width: 1px'; a.style.width", "1px"},
          {"a.style.width = null; a.style.cssText", ""},
          {"typeof a.style.setProperty + typeof a.style.hasOwnProperty", "functionfunction"},
          {"a.style[Symbol.iterator]", "undefined"},
          {"(function () { 'use strict'; a.style[Symbol()] = 1; })()",
           "error: TypeError: proxy: cannot set property"},
      });
}

// Keys map between camel case and hyphenated data- attributes in both directions, so bazQux is
// stored as data-baz-qux. The descriptor must be enumerable because Object.keys leaves out keys
// that are not. Symbols name no attribute: reading one gives undefined, `in` gives false, and
// delete still succeeds, as it does for a missing key.
TEST(JsPrelude, Dataset) {
  auto ui = jstest::page(FIXTURE);
  check_cases(*ui,
              {
                  {"p2.dataset.fooBar", "1"},
                  {"p2.dataset.nope", "undefined"},
                  {"p2.dataset.bazQux = 1; p2.getAttribute('data-baz-qux')", "1"},
                  {"Object.keys(p2.dataset).join()", "fooBar,bazQux"},
                  {"['fooBar' in p2.dataset, 'nope' in p2.dataset].join()", "true,false"},
                  {"delete p2.dataset.fooBar; p2.hasAttribute('data-foo-bar')", "false"},
                  {"delete p2.dataset.nope", "true"},
                  {"JSON.stringify(Object.getOwnPropertyDescriptor(p2.dataset, 'bazQux'))",
                   "{\"value\":\"1\",\"writable\":true,\"enumerable\":true,\"configurable\":true}"},
                  {"[p2.dataset[Symbol.iterator], Symbol.iterator in p2.dataset, delete "
                   "p2.dataset[Symbol.iterator]].join()",
                   ",false,true"},
                  // Two attributes naming one key list it once.
                  {"list.innerHTML = '<li data-a=1 data-a=2 data-b=3></li>'; "
                   "Object.keys(list.firstChild.dataset).join()",
                   "a,b"},
              });
}

TEST(JsPrelude, GeometryAfterARender) {
  // The zero body margin keeps a default margin from shifting the expected numbers. In a 200 wide
  // view, #a is 200 - 5 = 195 wide and ends at 200. The scroller shows 50 of its 200 high content,
  // so its offset can reach 200 - 50 = 150, and the 500 written later reads back as 150.
  auto ui = jstest::page(
      "<body style='margin: 0'><div id=a style='height: 40px; margin-left: 5px'></div>"
      "<div id=s style='height: 50px; overflow: scroll'><div style='height: 200px'></div></div>"
      "<script>var a = document.getElementById('a'), s = "
      "document.getElementById('s');</script></body>");
  // Must come before the cases, since sizes read 0 until a layout exists.
  ui->render(200, 100);
  check_cases(*ui, {
                       {"JSON.stringify(a.getBoundingClientRect())",
                        "{\"x\":5,\"y\":0,\"width\":195,\"height\":40,\"left\":5,\"top\":0,"
                        "\"right\":200,\"bottom\":40}"},
                       {"[a.offsetWidth, a.offsetHeight].join()", "195,40"},
                       {"[s.scrollHeight, s.clientHeight, s.clientWidth].join()", "200,50,200"},
                       {"s.scrollTop = 500; s.scrollTop", "150"},
                   });
}

TEST(JsPrelude, ConsoleWritesOneLinePerCall) {
  auto ui = jstest::page(FIXTURE);
  // Drops whatever loading logged, so that the count and the indexes below cover just the calls
  // made here.
  ui->log.lines.clear();
  // Plain objects are written as JSON but a node as its String. The last row of calls takes values
  // JSON cannot represent as such: a BigInt, a symbol and a function.
  eval(*ui,
       "console.log('a', 1, {b: [2]}, null, undefined, p1);"
       " console.info('i'); console.debug('g'); console.warn('w', 'v'); console.error('e');"
       " console.log(1n, Symbol('s'), () => 1);"
       " const e = new Error('boom'); console.log(e);");
  const auto lines = jstest::log_of(*ui);
  // Seven calls, seven entries. This has to be an ASSERT because the lines below index into the
  // vector.
  ASSERT_EQ(lines.size(), 7u) << jstest::joined_log(*ui);
  EXPECT_EQ(lines[0], "[js] a 1 {\"b\":[2]} null undefined [object HTMLElement]");
  EXPECT_EQ(lines[1], "[js] i");
  EXPECT_EQ(lines[2], "[js] g");
  EXPECT_EQ(lines[3], "[js warn] w v");
  EXPECT_EQ(lines[4], "[js error] e");
  EXPECT_EQ(lines[5], "[js] 1 Symbol(s) () => 1");
  // rfind with position 0 tests for a prefix. The message is followed by a line feed and the stack
  // within the same entry, and the stack names test.js, the file name eval gives to the code it
  // runs.
  EXPECT_EQ(lines[6].rfind("[js] Error: boom\n", 0), 0u) << lines[6];
  EXPECT_NE(lines[6].find("test.js"), std::string::npos) << lines[6];
  EXPECT_EQ(eval(*ui, "Object.isFrozen(console)"), "true");
}

}  // namespace
}  // namespace vel::ui
