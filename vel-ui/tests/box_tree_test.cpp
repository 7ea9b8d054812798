#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "css/css.h"
#include "dom/html.h"
#include "font/builtin_fonts.h"
#include "layout/layout.h"
#include "style/style.h"

namespace vel::ui {
namespace {

struct Page {
  Dom dom;
  std::vector<ComputedStyle> styles;
};

Page styled(std::string_view html, std::string_view css) {
  Page p{parse_html(html), {}};
  const Stylesheet rules = parse_rule_sets(css);
  p.styles.assign(p.dom.nodes.size(), initial_style());
  compute_styles(p.dom, DOCUMENT_NODE, rules, index_selectors(rules), p.styles, {});
  return p;
}

std::string tag_of(const Page& p, NodeId n) {
  if (n == DOCUMENT_NODE) return "#document";
  const ElementData* e = p.dom.node(n).element();
  std::string name = e ? e->tag : "?";
  if (const std::string* id = first_attr(p.dom.node(n), "id")) name += "#" + *id;
  return name;
}

std::string piece_text(const TextPiece& piece) {
  if (piece.text == INLINE_START_MARK_TEXT) return "<S>";
  if (piece.text == INLINE_END_MARK_TEXT) return "<E>";
  if (piece.text == "\n") return "<br>";
  return piece.text;
}

// One line per box: name, flags, then its pieces as text@style-tag.
void dump(const Page& p, const LayoutBox& box, int depth, std::string& out) {
  out += std::string(depth * 2, ' ') + (box.is_text ? "#text" : tag_of(p, box.node));
  if (box.image) out += " img=" + *box.image;
  if (box.trailing_space_dropped) out += " tsd";
  for (const TextPiece& piece : box.text)
    out += " [" + piece_text(piece) + "@" + tag_of(p, piece.style) + "]";
  out += "\n";
  for (const LayoutBox& c : box.children) dump(p, c, depth + 1, out);
}

std::string tree(std::string_view body, std::string_view css = "") {
  const Page p = styled("<html><body>" + std::string(body) + "</body></html>", css);
  const std::optional<LayoutBox> root = build_box(p.dom, p.styles, DOCUMENT_NODE);
  if (!root) return "none";
  // Skip the #document, html and body levels the wrapper adds.
  const LayoutBox* b = &*root;
  for (int i = 0; i < 2 && b->children.size() == 1; ++i) b = &b->children[0];
  std::string out;
  dump(p, *b, 0, out);
  return out;
}

TEST(BoxTree, WhichNodesGetBoxesAndHowTextIsFlattened) {
  struct Case {
    std::string_view body;
    std::string_view css;
    std::string_view expected;
  };
  const std::vector<Case> cases = {
      // Text around a block: two anonymous boxes, the block holds its own text.
      {"<div id=d>a<p id=p>b</p>c</div>", "",
       "body\n  div#d\n    #text [a@div#d]\n    p#p [b@p#p]\n    #text [c@div#d]\n"},
      // White space between blocks makes no box; the box before it remembers.
      {"<div id=d><p id=a>x</p> <p id=b>y</p></div>", "",
       "body\n  div#d\n    p#a tsd [x@p#a]\n    p#b [y@p#b]\n"},
      // No-break spaces alone are dropped like ordinary white space.
      {"<div id=d><p id=a>x</p>\xC2\xA0\xC2\xA0<p id=b>y</p></div>", "",
       "body\n  div#d\n    p#a tsd [x@p#a]\n    p#b [y@p#b]\n"},
      // A start edge only: one start mark, no end mark.
      {"<div id=d><span id=s style='padding-left:4px'>a</span></div>", "",
       "body\n  div#d [<S>@span#s] [a@span#s]\n"},
      {"<div id=d><span id=s>a</span></div>", "", "body\n  div#d [a@span#s]\n"},
      {"<div id=d><span id=s style='margin-right:2px'>a</span></div>", "",
       "body\n  div#d [a@span#s] [<E>@span#s]\n"},
      // A NaN edge is not 0, so it still makes a mark.
      {"<div id=d><span id=s style='padding-left:nanpx'>a</span></div>", "",
       "body\n  div#d [<S>@span#s] [a@span#s]\n"},
      // br inside an inline element takes that element's style.
      {"<div id=d><b id=b>x<br>y</b></div>", "", "body\n  div#d [x@b#b] [<br>@b#b] [y@b#b]\n"},
      // A block inside an inline element is flattened; its text keeps its own style.
      {"<div id=d><span id=s>a<div id=i>b</div></span></div>", "",
       "body\n  div#d [a@span#s] [b@div#i]\n"},
      // A flex container keeps its lone text child as a box.
      {"<div id=f style='display:flex'>t</div>", "", "body\n  div#f\n    #text [t@div#f]\n"},
      // A lone element child stays a child.
      {"<div id=d><p id=p>t</p></div>", "", "body\n  div#d\n    p#p [t@p#p]\n"},
      // img: first src wins, children ignored, no src gives no image.
      {"<img id=i src=a.png src=b.png>", "", "body\n  img#i img=a.png\n"},
      {"<img id=i>", "", "body\n  img#i\n"},
      // An img inside inline content gives only its edges.
      {"<div id=d><span id=s>a<img id=i src=x.png style='margin-left:3px'></span></div>", "",
       "body\n  div#d [a@span#s] [<S>@img#i]\n"},
      // display none: skipped in flow and inside inline content.
      {"<div id=d>a<p id=p style='display:none'>b</p><span><i "
       "style='display:none'>c</i></span></div>",
       "", "body\n  div#d [a@div#d]\n"},
      // Absolutely positioned inline elements and inline-blocks get boxes.
      {"<div id=d>a<span id=s style='position:absolute'>b</span><span id=t "
       "style='display:inline-block'>c</span></div>",
       "", "body\n  div#d\n    #text [a@div#d]\n    span#s [b@span#s]\n    span#t [c@span#t]\n"},
  };
  for (const Case& k : cases) EXPECT_EQ(tree(k.body, k.css), k.expected) << k.body;
}

TEST(BoxTree, NodeZeroAlwaysGetsABox) {
  const Page p = styled("<html style='display:none'><body>x</body></html>", "");
  const std::optional<LayoutBox> root = build_box(p.dom, p.styles, DOCUMENT_NODE);
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->children.empty());
  EXPECT_TRUE(root->text.empty());
  const NodeId html = p.dom.node(DOCUMENT_NODE).children.at(0);
  EXPECT_FALSE(build_box(p.dom, p.styles, html));
}

TEST(BoxTree, ScriptChildrenOfAnImgAreIgnored) {
  Page p = styled("<img id=i src=a.png>", "");
  const NodeId img = *p.dom.find_by_id("i");
  const NodeId text = p.dom.alloc_node(TextData{"inside"}, std::nullopt);
  ASSERT_TRUE(p.dom.insert_before(img, text, std::nullopt));
  p.styles.resize(p.dom.nodes.size());
  const std::optional<LayoutBox> box = build_box(p.dom, p.styles, img);
  ASSERT_TRUE(box);
  EXPECT_TRUE(box->children.empty());
  EXPECT_TRUE(box->text.empty());
  EXPECT_EQ(box->image, "a.png");
}

// Nesting far past the limit: no stack overflow, the deep part left out, one log line.
TEST(BoxTree, DeepNestingIsCutAtTheLimitWithOneLogLine) {
  for (const std::string_view tag : {"div", "span"}) {
    std::string html;
    const std::size_t levels = 100000;
    for (std::size_t i = 0; i < levels; ++i) html += "<" + std::string(tag) + ">";
    html += "deep";
    const Page p = styled(html, "");
    PageLog log;
    const std::optional<LayoutBox> root = build_box(p.dom, p.styles, DOCUMENT_NODE, &log);
    ASSERT_TRUE(root);
    ASSERT_EQ(log.lines.size(), 1u) << tag;
    EXPECT_EQ(log.lines[0], DEPTH_LIMIT_LOG);
    std::size_t depth = 0;
    const LayoutBox* b = &*root;
    bool has_text = false;
    std::vector<const LayoutBox*> stack{b};
    std::vector<std::size_t> depths{0};
    while (!stack.empty()) {
      const LayoutBox* top = stack.back();
      const std::size_t d = depths.back();
      stack.pop_back();
      depths.pop_back();
      depth = std::max(depth, d);
      for (const TextPiece& piece : top->text) has_text |= piece.text == "deep";
      for (const LayoutBox& c : top->children) {
        stack.push_back(&c);
        depths.push_back(d + 1);
        for (const TextPiece& piece : c.text) has_text |= piece.text == "deep";
      }
    }
    EXPECT_LE(depth, MAX_TREE_DEPTH) << tag;
    EXPECT_FALSE(has_text) << tag;
  }
}

}  // namespace
}  // namespace vel::ui

namespace vel::ui {
namespace {

// Every field of every box; `lines` of boxes with text only when `with_text_lines`.
void dump_all(const LayoutBox& b, bool with_text_lines, std::string& out, int depth = 0) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "%*s%llu/%llu t%d d%d %g %g %g %g %g %g %g %g %g", depth * 2, "",
                static_cast<unsigned long long>(b.node), static_cast<unsigned long long>(b.style),
                b.is_text, b.trailing_space_dropped, b.x, b.y, b.width, b.height, b.offset_x,
                b.offset_y, b.content_x, b.content_y, b.content_height);
  out += buf;
  if (b.image) out += " img=" + *b.image;
  for (const TextPiece& piece : b.text)
    out += " [" + piece.text + "@" + std::to_string(piece.style) + "]";
  out += "\n";
  if (b.text.empty() || with_text_lines) {
    for (const LineBox& l : b.lines) {
      std::snprintf(buf, sizeof buf, "%*sline %g %g %g %g", depth * 2 + 1, "", l.y, l.height,
                    l.ascent, l.width);
      out += buf;
      for (const LineFragment& f : l.fragments) {
        std::snprintf(buf, sizeof buf, " | %llu %g %g %g %zu",
                      static_cast<unsigned long long>(f.style), f.x, f.width, f.baseline,
                      f.glyphs.size());
        out += buf;
        for (const PositionedGlyph& g : f.glyphs) out += " " + std::to_string(g.glyph);
      }
      out += "\n";
    }
  }
  for (const LayoutBox& c : b.children) dump_all(c, with_text_lines, out, depth + 1);
}

TEST(BoxTree, RebuildOverAnEarlierTreeGivesTheSameTree) {
  struct Case {
    std::string_view old_page;  // built and laid out, then taken apart
    std::string_view page;
  };
  const std::vector<Case> cases = {
      // The next frame of the same page: every box meets its old self.
      {"<div>one two</div><p>three <b>four</b></p>", "<div>one two</div><p>three <b>four</b></p>"},
      // More old boxes than new ones, and fewer.
      {"<div>a</div><div>b</div><div>c</div><div>d</div>", "<div>a</div>"},
      {"<div>a</div>", "<div>a</div><div>b<p>c</p></div><div style='display:flex'>d</div>"},
      // Old text boxes where elements and images come, and an old image where text comes.
      {"<div>a long text</div><div>b</div><div>c</div>",
       "<div><p></p><img src=x.png><p></p></div>"},
      {"<img src=x.png><div><img src=y.png></div>", "<div>text</div><div>more text</div>"},
      // Lone text children taken into their box, beside boxes that keep theirs.
      {"<div><p>x</p>y<p>z</p></div>", "<div>a</div><div>b<p>c</p></div><span>d</span>"},
  };
  for (const Case& k : cases) {
    Page old_page = styled(std::string(k.old_page), "");
    Page page = styled(std::string(k.page), "");
    ShapeCache shapes;
    PageFolder folder;
    ImageCache images;
    PageLog log;
    std::optional<LayoutBox> old = build_box(old_page.dom, old_page.styles, DOCUMENT_NODE);
    layout_box({builtin_font_set(), old_page.styles, shapes, folder, images, log}, *old, 300.0f,
               200.0f, 300.0f, 200.0f);
    std::optional<LayoutBox> fresh = build_box(page.dom, page.styles, DOCUMENT_NODE);
    std::optional<LayoutBox> reused =
        rebuild_box(page.dom, page.styles, DOCUMENT_NODE, std::move(*old));
    std::string want, got;
    dump_all(*fresh, false, want);
    dump_all(*reused, false, got);
    EXPECT_EQ(got, want) << k.old_page << " -> " << k.page;
    const LayoutContext context{builtin_font_set(), page.styles, shapes, folder, images, log};
    layout_box(context, *fresh, 960.0f, 560.0f, 960.0f, 560.0f);
    layout_box(context, *reused, 960.0f, 560.0f, 960.0f, 560.0f);
    want.clear();
    got.clear();
    dump_all(*fresh, true, want);
    dump_all(*reused, true, got);
    EXPECT_EQ(got, want) << k.old_page << " -> " << k.page << " laid out";
  }
}

// flush_text on its own: the builder gathers its pieces as views, so nothing else reaches it.
TEST(BoxTree, FlushTextMakesOneTextBoxOrDropsWhiteSpace) {
  struct Case {
    const char* name;
    std::vector<TextPiece> pending;
    std::size_t children;  // of a parent that had one child before
    bool dropped;          // the earlier child's trailing_space_dropped
  };
  const std::vector<Case> cases = {
      {"nothing pending", {}, 1, false},
      {"white space only", {{" \n", 3}, {"\t", 4}}, 1, true},
      {"text", {{" a", 3}, {"b", 4}}, 2, false},
  };
  for (const Case& c : cases) {
    LayoutBox parent;
    parent.node = 7;
    parent.children.emplace_back();
    std::vector<TextPiece> pending = c.pending;
    flush_text(pending, parent);
    EXPECT_TRUE(pending.empty()) << c.name;
    ASSERT_EQ(parent.children.size(), c.children) << c.name;
    EXPECT_EQ(parent.children[0].trailing_space_dropped, c.dropped) << c.name;
    if (c.children == 2) {
      const LayoutBox& t = parent.children[1];
      EXPECT_TRUE(t.is_text) << c.name;
      EXPECT_EQ(t.node, 7u) << c.name;
      EXPECT_EQ(t.style, 7u) << c.name;
      EXPECT_EQ(t.text, c.pending) << c.name;
    }
  }
}

}  // namespace
}  // namespace vel::ui
