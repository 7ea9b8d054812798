/*
 * Checks three steps of the markup code: text is parsed into a Dom, a Dom is written back as text,
 * and the children of a node are replaced by new markup while matching nodes are kept. Expected
 * trees are written in the shorthand of shape(), so a parse check is a string comparison. The
 * replacement tests also compare node ids, because two equal shapes can be made of different
 * nodes. Parsing leaves the version and detached counters at zero, so the numbers read after
 * set_inner_html come from that call alone. Each test builds its own Dom and depends on no other
 * test.
 */
#include "dom/html.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "unicode.h"

namespace vel::ui {
namespace {

using Ids = std::vector<NodeId>;

// A compact picture of the tree under node 0: tag[attr=value...](children),
// texts in single quotes, siblings separated by blanks.
std::string shape(const Dom& dom, NodeId id = DOCUMENT_NODE) {
  std::string out;
  const Node& n = dom.node(id);
  // Text nodes must return here, since the next line dereferences element() without a check.
  if (const TextData* t = n.text()) return "'" + t->text + "'";
  const ElementData& e = *n.element();
  // The document node adds neither a tag nor parentheses, so an empty page gives an empty string
  // and top-level siblings stand bare.
  if (id != DOCUMENT_NODE) {
    out += e.tag;
    if (!e.attrs.empty()) {
      out += '[';
      for (std::size_t i = 0; i < e.attrs.size(); ++i) {
        if (i) out += ' ';
        out += e.attrs[i].name + "=" + e.attrs[i].value;
      }
      out += ']';
    }
    // A childless element returns before the opening bracket, so it reads as p and not p(). The
    // closing bracket at the end relies on this.
    if (n.children.empty()) return out;
    out += '(';
  }
  for (std::size_t i = 0; i < n.children.size(); ++i) {
    if (i) out += ' ';
    // One call per tree level, so this helper suits shallow trees only.
    out += shape(dom, n.children[i]);
  }
  if (id != DOCUMENT_NODE) out += ')';
  return out;
}

std::string outer(const Dom& dom, NodeId id = DOCUMENT_NODE) {
  std::string out;
  serialize_html(dom, id, out);
  return out;
}

TEST(HtmlParse, TreeShapes) {
  struct Case {
    std::string_view html, tree;
  };
  // A new p closes an open p only when that p is innermost: <p>a<p>b gives siblings, but with a
  // span open in between the second p nests in the span. End tags compare as if blanks in the name
  // were dropped: "d iv" closes the div, while "div x" reads as divx and closes nothing. A comment
  // splits the text around it into two nodes, whereas a doctype or <?xml?> lets both sides join
  // into one.
  const Case cases[] = {
      {"", ""},
      {"plain", "'plain'"},
      {"<p>a<p>b", "p('a') p('b')"},
      {"<p>a<span>b<p>c", "p('a' span('b' p('c')))"},
      {"<ul><li>a<li>b</ul>c", "ul(li('a') li('b')) 'c'"},
      {"<select><option>a<option>b</select>", "select(option('a') option('b'))"},
      {"<p><p>", "p p"},
      {"<br>a<br/>b<img src=x>c", "br 'a' br 'b' img[src=x] 'c'"},
      {"<div/>text", "div 'text'"},
      {"<div / >text", "div 'text'"},
      {"<b>x</i>y</b>z", "b('x' 'y') 'z'"},
      {"<div><span>a</div>b", "div(span('a')) 'b'"},
      {"<div>a</DIV >b", "div('a') 'b'"},
      {"<div>a</d iv>b", "div('a') 'b'"},
      {"<div>a</div x>b", "div('a' 'b')"},
      {"</p>a", "'a'"},
      {"</>a", "'a'"},
      {"a</", "'a'"},
      {"<div>unclosed<span>", "div('unclosed' span)"},
      {"a<!DOCTYPE html>b", "'ab'"},
      {"a<?xml?>b<!x>c", "'abc'"},
      {"a<!-- c -->b", "'a' 'b'"},
      {"a<!-->b-->c", "'a' 'c'"},
      {"a<!--b", "'a'"},
      {"a<!doctype", "'a'"},
      {"a < b", "'a < b'"},
      {"1<2", "'1<2'"},
      {"a<", "'a<'"},
      {"<<b>x", "'<' b('x')"},
      {"<DIV ID=Main>x</div>", "div[id=Main]('x')"},
      {"<h1>a</h1> <h2>b</h2>\n", "h1('a') ' ' h2('b') '\n'"},
      {"<div.x>", "div[.x=]"},
      {"<my-el2>x", "my-el2('x')"},
      {"<div", "div"},
      {"<div class='a", "div[class=a]"},
      {"<div a=\"1\"b=2>", "div[a=1 b=2]"},
      {"<p>a &amp; b</p>", "p('a & b')"},
      {"a\xFF"
       "b",
       "'a\uFFFDb'"},
  };
  for (const Case& c : cases) {
    const Dom dom = parse_html(c.html);
    EXPECT_EQ(shape(dom), c.tree) << c.html;
    // Building the tree through the parser does not count as a change, so later edits start
    // counting from zero.
    EXPECT_EQ(dom.version, 0u);
    EXPECT_EQ(dom.detached, 0u);
  }
}

// Well-formed text passes unchanged; anything else reads as the sanitiser
// gives it. Three-byte sequences around the lead bytes with narrowed ranges.
TEST(HtmlParse, Utf8IsCheckedBeforeParsing) {
  struct Case {
    std::string_view bytes;
    bool well_formed;
  };
  const Case cases[] = {
      {"\xE0\xB8\x81\xE0\xB9\x80", true},  // Thai
      {"\xE0\xA0\x80", true},              // U+0800, the lowest three-byte character
      {"\xE0\x9F\xBF", false},             // overlong
      {"\xED\x9F\xBF", true},              // U+D7FF
      {"\xED\xA0\x80", false},             // a surrogate
      {"\xEF\xBF\xBD", true},              // U+FFFD as written
      {"\xEF\xBF\xBF", true},              // U+FFFF
      {"\xE0\xB8", false},                 // cut short at the end
      {"\xE0\xB8"
       "A",
       false},                             // cut short before ASCII
      {"\xE1\x80\xC0", false},             // a lead byte where a continuation belongs
      {"\xC2\xA9\xF0\x9F\x98\x80", true},  // two and four bytes
      {"\xF0\x8F\xBF\xBF", false},         // overlong four bytes
  };
  for (const Case& c : cases) {
    // The letters on both sides show that the text around a bad sequence survives, and they keep
    // the parsed text from ever being empty.
    const std::string text = "a" + std::string(c.bytes) + "z";
    const Dom dom = parse_html(text);
    ASSERT_EQ(dom.node(DOCUMENT_NODE).children.size(), 1u);
    const std::string expected = c.well_formed ? text : vel::ui::sanitize_utf8(text);
    // Ties the flag in the table to sanitize_utf8 itself: a row marked malformed must really be
    // altered by it, and a row marked well formed equals the input by construction.
    ASSERT_EQ(expected == text, c.well_formed) << text;
    EXPECT_EQ(dom.node(dom.node(DOCUMENT_NODE).children[0]).text()->text, expected) << text;
  }
}

// The arena is sized from the markup before parsing; markup full of '<' that
// makes almost no nodes must not reserve room for millions.
TEST(HtmlParse, ArenaRoomFollowsTheNodesTheTextCanMake) {
  struct Case {
    std::string_view what;
    std::string html;
    std::size_t nodes;
  };
  // Two bytes repeated 1 << 19 times make a page of 1,048,576 bytes, large enough for a
  // reservation based on counting '<' to stand out.
  const auto repeat = [](std::string_view unit, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += unit;
    return s;
  };
  // The counts include the document node. The run of "</" is a single end tag that matches
  // nothing, so only the document remains. The run of "a<" gives the document, one text and one
  // element whose tag never ends. Each unit of ordinary markup gives a b, its text and the line
  // feed after it, hence 3 * 1000 plus 1.
  const Case cases[] = {
      {"one end tag running to the end", repeat("</", 1 << 19), 1},
      {"one start tag running to the end", repeat("a<", 1 << 19), 3},
      {"ordinary markup", repeat("<b>x</b>\n", 1000), 1 + 3 * 1000},
  };
  for (const Case& c : cases) {
    const Dom dom = parse_html(c.html);
    EXPECT_EQ(dom.nodes.size(), c.nodes) << c.what;
    // Leaves room for a vector that doubles as it grows, plus a small constant for tiny trees: one
    // node allows a capacity of 6, and 3001 nodes allow 6006.
    EXPECT_LE(dom.nodes.capacity(), 2 * c.nodes + 4) << c.what;
  }
}

TEST(HtmlParse, Attributes) {
  struct Case {
    std::string_view html, tree;
  };
  const Case cases[] = {
      {"<div class=a class=b>", "div[class=a class=b]"},
      {"<A HREF=\"X\" Title=Y>", "a[href=X title=Y]"},
      {"<a href=/x/>t", "a[href=/x/]('t')"},
      {"<a href=\"/x\"/>t", "a[href=/x] 't'"},
      {"<a x = 'a\"b' y=\"c'd\">", "a[x=a\"b y=c'd]"},
      {"<a x=a=b\"c'>", "a[x=a=b\"c']"},
      {"<input disabled value=''>", "input[disabled= value=]"},
      {"<a t=\"&lt;&amp;&quot;\">", "a[t=<&\"]"},
      {"<a t=&amp;x>", "a[t=&x]"},
      {"<a =x b=1>", "a[b=1]"},
      {"<a =>t", "a('t')"},
      {"<a\u00a0b=1\u3000c>", "a[b=1 c=]"},
      {"<a b\u00a0=\u00a0'1'>", "a[b=1]"},
      {"<a \u00c9=1>", "a[\u00c9=1]"},
      {"<a x=1/ y=2>", "a[x=1/ y=2]"},
  };
  for (const Case& c : cases) EXPECT_EQ(shape(parse_html(c.html)), c.tree) << c.html;
}

TEST(HtmlParse, CharacterReferences) {
  struct Case {
    std::string_view in, out;
  };
  // At most 10 bytes may stand between '&' and ';': #x00000041 has exactly 10 and decodes, one
  // more zero leaves the text as written. Decoding is a single pass, so &amp;lt; becomes &lt; and
  // stops there. A second '&' starts a new attempt, which is why &a&lt; still yields its '<'. The
  // row for character zero passes explicit lengths, because a view built from a plain literal
  // would end at the null byte.
  const Case cases[] = {
      {"&#65;&#x42;&#X43;", "ABC"},
      {"&#+65;&#x+42;", "AB"},
      {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
      {"&nbsp;&times;&middot;", "\u00a0\u00d7\u00b7"},
      {"&#x10FFFF;", "\U0010FFFF"},
      {"&#0000065;", "A"},
      {std::string_view("&#0;", 4), std::string_view("\0", 1)},
      {"&#xD800;&#xDFFF;&#x110000;&#1114112;", "&#xD800;&#xDFFF;&#x110000;&#1114112;"},
      {"&AMP;&Lt;&copy;&;&#;&#x;&#+;&#x-1;&#1a;", "&AMP;&Lt;&copy;&;&#;&#x;&#+;&#x-1;&#1a;"},
      {"& amp; &amp", "& amp; &amp"},
      {"&#x000000041;", "&#x000000041;"},  // 11 bytes: too long
      {"&#x00000041;", "A"},               // 10 bytes
      {"&#0000000065;", "&#0000000065;"},
      {"&amp;lt;", "&lt;"},
      {"&a&lt;", "&a<"},
      {"&&amp;", "&&"},
      {"&x&y;z;", "&x&y;z;"},
      {"a&b", "a&b"},
      {"&#65", "&#65"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_char_refs(c.in), c.out) << c.in;
    // No input holds a literal '<', so the parser must make exactly one text node, and its content
    // must agree with the direct call.
    EXPECT_EQ(shape(parse_html(std::string(c.in))), "'" + std::string(c.out) + "'") << c.in;
  }
}

TEST(HtmlParse, StyleTextsAndLinks) {
  // The attributes differ in case, blanks and repetition to show what makes a link count: rel is
  // split at white space and compared without case, so stylesheetx does not match. The href is
  // trimmed and must not end up empty, and of two href attributes the first is used.
  const Dom dom = parse_html(
      "<link rel=stylesheet href=a.css>"
      "<style>p > a { x: '</b>' }</style>"
      "<LINK REL='Alternate\tStyleSheet' href='  b.css \n'>"
      "<link rel=stylesheet href='  '><link rel=icon href=i.png><link rel=stylesheetx href=x.css>"
      "<link href=n.css rel=stylesheet href=m.css>"
      "<style></STYLE >"
      "<style>unterminated </styl");
  EXPECT_EQ(dom.style_texts,
            (std::vector<std::string>{"p > a { x: '</b>' }", "", "unterminated </styl"}));
  // The number is how many style texts were collected before the link: a.css precedes them all,
  // and b.css and n.css follow the first. It keeps the order between linked and inline styles,
  // which separate lists would lose.
  EXPECT_EQ(dom.style_links, (std::vector<StyleLink>{{0, "a.css"}, {1, "b.css"}, {1, "n.css"}}));
  // The tree keeps attribute values untrimmed, and style elements leave no node in it.
  EXPECT_EQ(
      shape(dom),
      "link[rel=stylesheet href=a.css] link[rel=Alternate\tStyleSheet href=  b.css \n] "
      "link[rel=stylesheet href=  ] link[rel=icon href=i.png] link[rel=stylesheetx href=x.css] "
      "link[href=n.css rel=stylesheet href=m.css]");
}

TEST(HtmlParse, RawTextEndsAtAnyCaseAndLongerNames) {
  struct Case {
    std::string_view html, style, after;
  };
  // The content is taken byte for byte, with no references decoded and no tags recognised. A name
  // that merely starts with style, such as styles, also ends it, and the rest of that end tag up
  // to '>' is skipped. The slash in <style/> does not close the element. If the input runs out,
  // what was read so far is still recorded.
  const Case cases[] = {
      {"<style>a</STYLE>b", "a", "'b'"},
      {"<style>a</style >b", "a", "'b'"},
      {"<style>a</styles>b", "a", "'b'"},
      {"<style>&amp;<b></style>", "&amp;<b>", ""},
      {"<style/>a</style>b", "a", "'b'"},
      {"<style>a</style", "a", ""},
      {"<style>", "", ""},
  };
  for (const Case& c : cases) {
    const Dom dom = parse_html(c.html);
    ASSERT_EQ(dom.style_texts.size(), 1u) << c.html;
    EXPECT_EQ(dom.style_texts[0], c.style) << c.html;
    EXPECT_EQ(shape(dom), c.after) << c.html;
  }
}

TEST(HtmlParse, Scripts) {
  // Types are trimmed and compared without case, and a missing or empty type counts as script,
  // while text/x-template is dropped altogether. The slash after src='a.js' ends that script with
  // an empty text, so the following i is ordinary markup. Without a src, as in
  // <script/>e</script>, the slash is ignored and e is the text.
  const Dom dom = parse_html(
      "<p>\n\n<script>one()</script>"
      "<script type=' MODULE '>two</script>"
      "<script type='text/x-template'>dropped</script>"
      "<script src='a.js'/><i>x</i>"
      "<script src=' b.js '>b</script>"
      "<script type=application/javascript src>\nc</SCRIPT>"
      "<script type=''>d</script>"
      "<script/>e</script>"
      "<script type=text/javascript>f");
  EXPECT_EQ(dom.script_texts,
            (std::vector<std::string>{"one()", "two", "", "b", "\nc", "d", "e", "f"}));
  EXPECT_EQ(dom.script_infos, (std::vector<ScriptInfo>{{std::nullopt, 3},
                                                       {std::nullopt, 3},
                                                       {"a.js", 3},
                                                       {" b.js ", 3},
                                                       {"", 3},
                                                       {std::nullopt, 4},
                                                       {std::nullopt, 4},
                                                       {std::nullopt, 4}}));
  EXPECT_EQ(shape(dom), "p('\n\n' i('x'))");
}

// Line feeds are counted in bulk: runs of them where every byte matches, long
// enough to fill a counter, and split around a first script.
TEST(HtmlParse, ScriptLinesCountEveryLineFeed) {
  struct Case {
    std::size_t before;   // line feeds before the first script
    std::size_t between;  // and between the first and the second
  };
  const Case cases[] = {{0, 0},       {15, 1},      {16, 16},       {17, 31},
                        {4080, 4079}, {4081, 4096}, {70000, 100000}};
  for (const Case& c : cases) {
    const std::string html = "x" + std::string(c.before, '\n') + "<script>a</script>" +
                             std::string(c.between, '\n') + "<p>y\n</p><script>b</script>";
    const Dom dom = parse_html(html);
    ASSERT_EQ(dom.script_infos.size(), 2u);
    EXPECT_EQ(dom.script_infos[0].line, 1 + c.before) << c.before;
    EXPECT_EQ(dom.script_infos[1].line, 2 + c.before + c.between) << c.before;
  }
}

TEST(HtmlSerialize, EscapesAndVoidElements) {
  Dom dom;
  // alloc_node records the parent but does not enter the child in the parent's list, so each
  // hand-made node is also pushed onto children. Both directions have to agree.
  const NodeId a = dom.alloc_node(ElementData{"a", {{"title", "\"q\" & <x> 'y'\u00a0"}}}, 0);
  dom.node(0).children.push_back(a);
  const NodeId t = dom.alloc_node(TextData{"1 < 2 & \"3\" > 'x'\u00a0\u00a1"}, a);
  dom.node(a).children.push_back(t);
  const NodeId br = dom.alloc_node(ElementData{"br", {}}, 0);
  dom.node(0).children.push_back(br);
  // Gives the br a child that no parser would, to show that a void element is written without its
  // content or an end tag.
  ASSERT_TRUE(dom.insert_before(br, dom.alloc_node(TextData{"lost"}, std::nullopt), std::nullopt));
  // The fragment element is only a holder: serialising it writes its children and no tag of its
  // own.
  const NodeId frag = dom.alloc_node(ElementData{std::string(FRAGMENT_TAG), {}}, std::nullopt);
  ASSERT_TRUE(dom.insert_before(frag, dom.alloc_node(ElementData{"style", {}}, std::nullopt),
                                std::nullopt));
  ASSERT_TRUE(dom.insert_before(dom.node(frag).children[0],
                                dom.alloc_node(TextData{"a>b"}, std::nullopt), std::nullopt));
  // Double quotes are escaped in attribute values but not in text, and apostrophes in neither.
  // U+00A0 becomes &nbsp;, while its neighbour U+00A1 passes through.
  EXPECT_EQ(outer(dom),
            "<a title=\"&quot;q&quot; &amp; &lt;x&gt; 'y'&nbsp;\">1 &lt; 2 &amp; \"3\" &gt; "
            "'x'&nbsp;\u00a1</a><br>");
  // Text below a style element is escaped like other text when it is written.
  EXPECT_EQ(outer(dom, frag), "<style>a&gt;b</style>");
  EXPECT_EQ(outer(dom, t), "1 &lt; 2 &amp; \"3\" &gt; 'x'&nbsp;\u00a1");
}

TEST(HtmlSerialize, RoundTripsThroughTheParser) {
  // These pages are already in the serialiser's own form, with lower-case names, double quotes and
  // the same references, so the first output can be compared with the input byte for byte.
  const std::string_view pages[] = {
      "<div id=\"a\" class=\"x y\"><p>one</p><p>two &amp; &lt;three&gt;</p></div>",
      "<ul><li>a</li><li>b<br></li></ul>text&nbsp;<img src=\"p.png\" alt=\"&quot;\">",
      "<a href=\"q?a=1&amp;b=2\" title=\"it's\">x</a>\n  <span></span>",
      "<div><div><div>\u0e01\u0e02</div></div></div>",
  };
  for (std::string_view page : pages) {
    const Dom first = parse_html(page);
    const std::string once = outer(first);
    EXPECT_EQ(once, page);
    const Dom second = parse_html(once);
    EXPECT_EQ(shape(second), shape(first)) << page;
  }
}

TEST(HtmlReplace, IdenticalMarkupChangesNothing) {
  const std::string_view markup = "<p id=\"a\" class=\"k\">x<b>y</b></p>text<br><span>z</span>";
  Dom dom = parse_html(std::string("<div>") + std::string(markup) + "</div>");
  const NodeId div = dom.node(0).children[0];
  // A full copy, so the lists and parents can be compared node by node after the call.
  const Dom before = dom;
  set_inner_html(dom, div, markup);
  EXPECT_EQ(dom.version, 0u);
  EXPECT_EQ(dom.detached, 0u);
  // An equal arena size shows that no node was allocated and then thrown away. It also bounds the
  // loop below for both trees.
  ASSERT_EQ(dom.nodes.size(), before.nodes.size());
  for (NodeId i = 0; i < dom.nodes.size(); ++i) {
    EXPECT_EQ(dom.nodes[i].children, before.nodes[i].children);
    EXPECT_EQ(dom.nodes[i].parent, before.nodes[i].parent);
  }
}

TEST(HtmlReplace, ElementsWithIdsSwapPlaces) {
  Dom dom = parse_html("<div><i id=a>1</i><i id=b>2</i></div>");
  const NodeId div = dom.node(0).children[0];
  const Ids old = dom.node(div).children;
  set_inner_html(dom, div, "<i id=b>2</i><i id=a>1</i>");
  // Elements with ids are found again by id wherever they moved, so the same two nodes appear in
  // reverse order. Only the child list changed, hence one version step and nothing detached.
  EXPECT_EQ(dom.node(div).children, (Ids{old[1], old[0]}));
  EXPECT_EQ(dom.version, 1u);
  EXPECT_EQ(dom.detached, 0u);
}

TEST(HtmlReplace, PlainElementNeverTakesOneWithAnId) {
  Dom dom = parse_html("<div><i id=a></i><i></i></div>");
  const NodeId div = dom.node(0).children[0];
  const Ids old = dom.node(div).children;
  // The new plain i stands at index 0, where the old child has an id. The old plain i at index 1
  // is not fetched from its other position, so both old nodes are detached and a new one is made.
  set_inner_html(dom, div, "<i></i>");
  ASSERT_EQ(dom.node(div).children.size(), 1u);
  const NodeId fresh = dom.node(div).children[0];
  EXPECT_NE(fresh, old[0]);
  EXPECT_NE(fresh, old[1]);
  EXPECT_FALSE(dom.node(old[0]).parent);
  EXPECT_FALSE(dom.node(old[1]).parent);
  EXPECT_EQ(dom.detached, 2u);
  EXPECT_EQ(dom.version, 2u);  // the copy and the changed list
}

TEST(HtmlReplace, DeepAttributeChangeMovesVersionOnce) {
  Dom dom = parse_html("<div><section><p class=a>t</p></section><p>u</p></div>");
  const NodeId div = dom.node(0).children[0];
  const Dom before = dom;
  set_inner_html(dom, div, "<section><p class=b>t</p></section><p>u</p>");
  // The class changes in place two levels down. The step is counted once, not again for each
  // ancestor on the way.
  EXPECT_EQ(dom.version, 1u);
  EXPECT_EQ(dom.nodes.size(), before.nodes.size());
  for (NodeId i = 0; i < dom.nodes.size(); ++i)
    EXPECT_EQ(dom.nodes[i].children, before.nodes[i].children);
  EXPECT_EQ(shape(dom), "div(section(p[class=b]('t')) p('u'))");
}

TEST(HtmlReplace, MixedChanges) {
  struct Case {
    std::string_view page, markup;
    std::uint64_t version, detached;
    std::string_view tree;
    std::vector<int> kept;  // for each new child: the index of the old child it is, or -1
  };
  // Each copied node counts one version step and a changed child list one more: replacing the text
  // a by <b>a</b> copies two nodes and changes the list, giving 3. A text changed in place costs
  // 1. Detached counts the removed children but not what lies below them, so dropping <b>1</b> and
  // 2 gives 2. An element is reused only when both tag and id agree.
  const Case cases[] = {
      {"<div>a<b>x</b></div>", "b<b>x</b>", 1, 0, "div('b' b('x'))", {0, 1}},
      {"<div>a</div>", "<b>a</b>", 3, 1, "div(b('a'))", {-1}},
      {"<div><b>1</b><i>2</i></div>", "<i>2</i>", 3, 2, "div(i('2'))", {-1}},
      {"<div><b>1</b></div>", "<b>1</b><b>2</b>", 3, 0, "div(b('1') b('2'))", {0, -1}},
      {"<div><b id=x>1</b></div>", "<b id=y>1</b>", 3, 1, "div(b[id=y]('1'))", {-1}},
      {"<div><b id=x>1</b></div>", "<i id=x>1</i>", 3, 1, "div(i[id=x]('1'))", {-1}},
      {"<div><b>1</b>2</div>", "", 1, 2, "div", {}},
      {"<div></div>", "<style>p{}</style><script>x()</script>", 0, 0, "div", {}},
      {"<div>x</div>", "<b class=c>x</b>", 3, 1, "div(b[class=c]('x'))", {-1}},
  };
  for (const Case& c : cases) {
    Dom dom = parse_html(c.page);
    const NodeId div = dom.node(0).children[0];
    const Ids old = dom.node(div).children;
    set_inner_html(dom, div, c.markup);
    EXPECT_EQ(shape(dom), c.tree) << c.markup;
    // Styles and scripts in replacement markup are dropped, and neither their texts nor any nodes
    // reach the Dom.
    EXPECT_TRUE(dom.style_texts.empty() && dom.script_texts.empty()) << c.markup;
    const Ids& now = dom.node(div).children;
    ASSERT_EQ(now.size(), c.kept.size()) << c.markup;
    for (std::size_t i = 0; i < now.size(); ++i) {
      if (c.kept[i] >= 0) {
        EXPECT_EQ(now[i], old[static_cast<std::size_t>(c.kept[i])]) << c.markup << " child " << i;
      } else {
        // A child marked -1 must be a node that was nowhere in the old list, not one that merely
        // moved.
        EXPECT_EQ(std::find(old.begin(), old.end(), now[i]), old.end())
            << c.markup << " child " << i;
      }
    }
    EXPECT_EQ(dom.version, c.version) << c.markup;
    EXPECT_EQ(dom.detached, c.detached) << c.markup;
  }
}

TEST(HtmlReplace, TextNodeTargetIsLeftAlone) {
  Dom dom = parse_html("<p>x</p>");
  const NodeId text = dom.node(dom.node(0).children[0]).children[0];
  set_inner_html(dom, text, "<b>y</b>");
  // A text node cannot take children, so the call must leave both the list and the version as they
  // were.
  EXPECT_TRUE(dom.node(text).children.empty());
  EXPECT_EQ(dom.version, 0u);
}

TEST(HtmlDeep, HundredThousandLevels) {
  // Deep enough that a call per level could exhaust the stack. For that reason this test checks
  // sizes and text, and does not use shape().
  constexpr int depth = 100000;
  std::string page;
  for (int i = 0; i < depth; ++i) page += "<div id=d>";
  page += "leaf";
  Dom dom = parse_html(page);
  // One node per div, plus the document and the text.
  ASSERT_EQ(dom.nodes.size(), depth + 2u);
  std::string html;
  serialize_html(dom, 0, html);
  // Every level gains an end tag of 6 bytes and two quotes, so 100000 levels add 800000 bytes to
  // the page.
  EXPECT_EQ(html.size(),
            page.size() + std::string("</div>").size() * depth + 2 * depth);  // quotes added
  const NodeId top = dom.node(0).children[0];
  set_inner_html(dom, top, html);  // reuses the whole chain one level lower
  // The id in top was taken from dom, but parsing the same page again numbers the nodes alike, so
  // it names the outermost div there as well.
  const NodeId copy = copy_subtree(dom, parse_html(page), top);
  EXPECT_EQ(dom.text_content(copy), "leaf");
}

}  // namespace
}  // namespace vel::ui
