// Frame rendering: when the host repaints nothing, a rectangle or everything,
// and that a partial repaint leaves exactly the bytes of a full one.
#include <gtest/gtest.h>

#include <random>

#include "host/script.h"
#include "ui_support.h"

namespace vel::ui {
namespace {

using test::eval;
using test::joined_log;

std::vector<std::uint8_t> pixels(const Ui& ui) {
  auto p = ui.frame.pixels();
  return {p.begin(), p.end()};
}

// Renders the current state again from scratch and tells whether the frame
// already held exactly those bytes.
::testing::AssertionResult equals_full_repaint(Ui& ui, std::uint64_t w, std::uint64_t h) {
  std::vector<std::uint8_t> before = pixels(ui);
  ui.full_repaint = true;
  ui.last_frame.reset();
  ui.render(w, h);
  std::vector<std::uint8_t> after = pixels(ui);
  if (before == after) return ::testing::AssertionSuccess();
  std::size_t i = 0;
  while (before[i] == after[i]) ++i;
  return ::testing::AssertionFailure()
         << "first difference at pixel (" << (i / 4) % w << ", " << (i / 4) / w << ")";
}

constexpr std::string_view BOXES = R"(<style>
  body { margin: 0 }
  .b { position: absolute; top: 10px; height: 20px; background: #224 }
  #a { left: 10px; width: 50px } #a:hover { background: #c33 }
  #big { left: 0; top: 40px; width: 200px; height: 100px }
</style><body><div class=b id=a></div><div class=b id=big></div><script></script></body>)";

TEST(UiRender, RepaintsOnlyWhatChanged) {
  auto ui = test::load(BOXES);
  EXPECT_TRUE(ui->render(200, 150));
  EXPECT_EQ(ui->damage, (DamageRect{0, 0, 200, 150}));  // the first render is always full
  EXPECT_FALSE(ui->render(200, 150));
  EXPECT_FALSE(ui->damage);

  // Hover changes #a's background only: its record rectangle (the box and 1 px around it).
  ui->pointer(20, 20, 0);
  ASSERT_TRUE(ui->render(200, 150));
  EXPECT_EQ(ui->damage, (DamageRect{9, 9, 52, 22}));
  EXPECT_TRUE(equals_full_repaint(*ui, 200, 150));

  // A new version with no visible change: records compare equal, nothing is painted.
  ui->document.version++;
  EXPECT_FALSE(ui->render(200, 150));
  // A change of scale alone renders again, and everything moves.
  ui->scale = 2.0f;
  EXPECT_TRUE(ui->render(200, 150));
  EXPECT_EQ(ui->damage, (DamageRect{0, 0, 200, 150}));
  // So does a change of size.
  ui->scale = 1.0f;
  ui->render(200, 150);
  EXPECT_TRUE(ui->render(201, 150));
  EXPECT_EQ(ui->damage, (DamageRect{0, 0, 201, 150}));
  EXPECT_EQ(ui->frame.width(), 201u);
}

TEST(UiRender, LargeChangesRepaintEverything) {
  // #big's record is (−1, 39)..(201, 141), clipped to the frame: 200 x 102 of 200 x 150 (68 %).
  auto ui = test::load(BOXES);
  ui->render(200, 150);
  eval(*ui, "document.getElementById('big').style.background = '#484'");
  ASSERT_TRUE(ui->render(200, 150));
  EXPECT_EQ(ui->damage, (DamageRect{0, 0, 200, 150}));
  EXPECT_EQ(ui->damage_union, (DamageBox{0, 0, 200, 150}));
}

TEST(UiRender, SixtyPercentIsTheLimit) {
  // A box 0..W x 0..10 has the record 0..W+1 x 0..10 after clipping: area (W + 1) x 10 of 1000.
  struct Case {
    int width;
    bool partial;
  };
  const Case cases[] = {{58, true}, {59, true}, {60, false}};
  for (const Case& c : cases) {
    auto ui = test::load(
        "<style>body { margin: 0 } #x { position: absolute; left: 0; top: 0; height: 10px; "
        "width: " +
        std::to_string(c.width) +
        "px; background: #111 }</style><body><div id=x></div><script></script></body>");
    ui->render(100, 10);
    eval(*ui, "document.getElementById('x').style.background = '#eee'");
    ASSERT_TRUE(ui->render(100, 10));
    if (c.partial) {
      EXPECT_EQ(ui->damage, (DamageRect{0, 0, c.width + 1, 10})) << c.width;
    } else {
      EXPECT_EQ(ui->damage, (DamageRect{0, 0, 100, 10})) << c.width;
    }
  }
}

TEST(UiRender, MovedBoxesRepaintTheirOldAndNewPlaces) {
  auto ui = test::load(BOXES);
  ui->render(200, 150);
  eval(*ui, "document.getElementById('a').style.left = '100px'");
  ASSERT_TRUE(ui->render(200, 150));
  // Old 9..61, new 99..151.
  EXPECT_EQ(ui->damage, (DamageRect{9, 9, 142, 22}));
  EXPECT_TRUE(equals_full_repaint(*ui, 200, 150));
  // Off the frame: the new record is cut to nothing, so only the old place is repainted.
  eval(*ui, "document.getElementById('a').style.left = '500px'");
  ASSERT_TRUE(ui->render(200, 150));
  EXPECT_EQ(ui->damage, (DamageRect{99, 9, 52, 22}));
  EXPECT_TRUE(equals_full_repaint(*ui, 200, 150));
  EXPECT_EQ(ui->damage_union, (DamageBox{0, 0, 200, 150}));
}

// Random page changes: every partial repaint must leave the bytes of a full one.
TEST(UiRender, PartialRepaintEqualsFullRepaint) {
  auto ui = test::load(R"(<style>
    body { margin: 0; font-size: 13px }
    .c { position: absolute; width: 40px; height: 24px; background: #335; border: 1px solid #99a;
         border-radius: 6px; color: #fff }
    .on { background: linear-gradient(90deg, #a33, #33a); box-shadow: 0 2px 6px rgba(0,0,0,0.6) }
    #list { position: absolute; left: 150px; top: 20px; width: 80px; height: 90px; overflow: auto;
            background: #222 }
    #list p { margin: 0; height: 30px }
  </style><body><div id=list><p>one</p><p>two</p><p>three</p><p>four</p><p>five</p></div><script>
    for (let i = 0; i < 12; i++) {
      const d = document.createElement('div');
      d.className = 'c'; d.id = 'c' + i; d.textContent = 'c' + i;
      d.style.left = (i % 4) * 36 + 'px'; d.style.top = Math.floor(i / 4) * 30 + 'px';
      document.body.appendChild(d);
    }
  </script></body>)");
  ASSERT_TRUE(ui->log.lines.empty()) << joined_log(*ui);
  const std::uint64_t w = 240, h = 120;
  ui->render(w, h);
  std::mt19937 rng(1234);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  int partial = 0;
  for (int round = 0; round < 150; ++round) {
    const std::string el = "document.getElementById('c" + std::to_string(pick(12)) + "')";
    switch (pick(7)) {
      case 0:
        eval(*ui, el + ".classList.toggle('on')");
        break;
      case 1:
        eval(*ui, el + ".style.left = '" + std::to_string(pick(220) - 10) + "px'");
        break;
      case 2:
        eval(*ui, el + ".style.top = '" + std::to_string(pick(110) - 5) + ".5px'");
        break;
      case 3:
        eval(*ui,
             el + ".textContent = '" + std::string(static_cast<std::size_t>(pick(6)), 'w') + "'");
        break;
      case 4:
        eval(*ui, el + ".style.opacity = '" + std::to_string(pick(10) / 9.0) + "'");
        break;
      case 5:
        eval(*ui, "document.getElementById('list').scrollTop = " + std::to_string(pick(80)));
        break;
      case 6:
        ui->pointer(static_cast<float>(pick(240)), static_cast<float>(pick(120)), 0);
        break;
    }
    ui->render(w, h);
    if (ui->damage &&
        !(*ui->damage == DamageRect{0, 0, static_cast<int>(w), static_cast<int>(h)})) {
      ++partial;
      ASSERT_TRUE(equals_full_repaint(*ui, w, h)) << "round " << round;
    }
  }
  EXPECT_GT(partial, 30);  // the comparison above really ran on partial repaints
  EXPECT_TRUE(ui->log.lines.empty()) << joined_log(*ui);
}

// Boxes, lines and glyphs of two trees, as text: the first place they differ.
void dump_box(const LayoutBox& b, std::string& out) {
  out += "box " + std::to_string(b.node) + " " + std::to_string(b.x) + "," + std::to_string(b.y) +
         " " + std::to_string(b.width) + "x" + std::to_string(b.height) + "\n";
  for (const LineBox& l : b.lines) {
    out += " line " + std::to_string(l.y) + " " + std::to_string(l.width) + "\n";
    for (const LineFragment& f : l.fragments) {
      out += "  frag " + std::to_string(f.style) + " " + std::to_string(f.x) + " " +
             std::to_string(f.width);
      for (const PositionedGlyph& g : f.glyphs)
        out += " " + std::to_string(g.face) + ":" + std::to_string(g.glyph);
      out += "\n";
    }
  }
  for (const LayoutBox& c : b.children) dump_box(c, out);
}

// A page drawn, changed by a script and drawn again gives the tree and the
// pixels of a new page host that ran the same script and drew once: nothing
// kept from frame to frame (box storage, shaped texts, break lists) leaks.
TEST(UiRender, ConsecutiveFramesEqualAFreshHost) {
  struct Case {
    const char* name;
    const char* body;
    const char* change;
  };
  const Case cases[] = {
      {"same length text", "<p id=t>abc def</p>", "t.firstChild.data = 'xyz uvw'"},
      {"same length thai", "<p id=t>\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35</p>",
       "t.firstChild.data = '\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35'.split('').reverse().join('')"},
      {"shorter text", "<p id=t>one two three four five six seven eight nine ten</p>",
       "t.firstChild.data = 'one'"},
      {"font size of a span", "<p id=t>a <span id=s>big</span> c</p>", "s.style.fontSize = '30px'"},
      {"weight of a span", "<p id=t>a <span id=s>bold</span> c</p>", "s.style.fontWeight = 'bold'"},
      {"letter spacing", "<p id=t>a <span id=s>wide</span> c</p>", "s.style.letterSpacing = '3px'"},
      {"inline edges", "<p id=t>a <span id=s>pad</span> c</p>",
       "s.style.paddingLeft = '9px'; s.style.marginRight = '5px'"},
      {"colour only", "<p id=t>a <span id=s>red</span> c</p>", "s.style.color = 'red'"},
      {"span hidden", "<p id=t>a <span id=s>gone</span> c</p>", "s.style.display = 'none'"},
      {"span made a block", "<p id=t>a <span id=s>own line</span> c</p>",
       "s.style.display = 'block'"},
      {"node moved", "<p id=t>first</p><p id=u>second <b>bold</b></p>",
       "document.body.insertBefore(u, t)"},
      {"node removed and another added", "<p id=t>first</p><p id=u>second</p>",
       "t.remove(); const q = document.createElement('p'); q.textContent = 'first';"
       "document.body.appendChild(q)"},
      {"class swapped", "<p id=t class=a>some text here</p>", "t.className = 'b'"},
      {"white space kinds", "<p id=t>a b</p>",
       "t.firstChild.data = 'a\\u00a0b\\u00adc\\r\\nd\\u0000e \\t f'"},
  };
  const std::string style =
      "<style>body { margin: 0; font-size: 13px } p { margin: 0; width: 120px }"
      " .a { font-size: 11px } .b { font-size: 17px; letter-spacing: 1px }</style>";
  for (const Case& c : cases) {
    const std::string page = style + "<body>" + c.body + "<script></script></body>";
    const std::string change =
        "(function () { const t = document.getElementById('t'), s = document.getElementById('s'),"
        " u = document.getElementById('u'); " +
        std::string(c.change) + " })()";
    auto ui = test::load(page);
    ui->render(160, 120);
    EXPECT_EQ(eval(*ui, change), "undefined") << c.name;
    ui->render(160, 120);
    auto fresh = test::load(page);
    EXPECT_EQ(eval(*fresh, change), "undefined") << c.name;
    fresh->render(160, 120);
    ASSERT_TRUE(ui->root_box && fresh->root_box) << c.name;
    std::string a, b;
    dump_box(*ui->root_box, a);
    dump_box(*fresh->root_box, b);
    EXPECT_EQ(a, b) << c.name;
    EXPECT_TRUE(pixels(*ui) == pixels(*fresh)) << c.name;
    EXPECT_TRUE(ui->log.lines.empty()) << c.name << joined_log(*ui);
  }
}

}  // namespace
}  // namespace vel::ui
