// Random styles (NaN, infinities and huge radii, blurs, spreads and outline
// widths among them) on random small box trees, painted into a small frame in
// both passes and with a random clip: no crash, no hang, no read or write
// outside the frame (the sanitizers watch), nothing drawn by the record pass
// and nothing drawn outside the clip.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "font/builtin_fonts.h"
#include "paint/painter.h"

namespace {

using namespace vel::ui;

// Turns the fuzz input into a paint scene byte by byte and checks the frame after two calls of
// paint_box. Reader supplies the choices: random_style makes one style for each box, the entry
// point hangs the boxes in a tree under a 48 by 32 root, and that tree is painted first with the
// record vectors attached and then without them. The order of reads is the input format, so adding
// or moving a read changes what saved inputs build. Reads past the end give zero, so even an empty
// input makes a complete scene.
struct Reader {
  const uint8_t* p;
  size_t n;
  // After the input runs out this gives 0 for good, so value() takes case 0 and gives NaN, while
  // flag bytes read as 0 leave their style parts unset.
  uint8_t byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  float unit() { return static_cast<float>(byte()) / 255.0f; }
  // Mostly small page lengths, now and then a hostile value.
  float value() {
    switch (byte() % 16) {
      case 0:
        return std::numeric_limits<float>::quiet_NaN();
      case 1:
        return std::numeric_limits<float>::infinity();
      case 2:
        return -std::numeric_limits<float>::infinity();
      case 3:
        return 3e38f;
      case 4:
        return -1e9f;
      case 5: {
        float v;
        // The braces fix the order of the four reads. Any bit pattern can come out, including
        // denormals and further NaNs.
        const uint8_t b[4] = {byte(), byte(), byte(), byte()};
        std::memcpy(&v, b, 4);
        return v;
      }
      default:
        // Ten of the 16 selectors land here. The signed byte is halved, giving -64 to 63.5 in
        // steps of a half: byte 0x81 is -127 and gives -63.5.
        return static_cast<float>(static_cast<int8_t>(byte())) / 2.0f;
    }
  }
  Color color() {
    // Red and alpha leave the 0 to 1 range about one time in eight; green and blue stay inside it.
    return {byte() % 8 ? unit() : value(), unit(), unit(), byte() % 8 ? unit() : value()};
  }
  Length length() { return {static_cast<LengthKind>(byte() % 5), value()}; }
};

// Each flag bit switches on one group of properties, and a group that stays off reads no input.
ComputedStyle random_style(Reader& r) {
  ComputedStyle s = initial_style();
  const uint8_t flags = r.byte();
  if (flags & 1) s.background = Background::of(r.color());
  // Tested after bit 1, so with both bits set the gradient replaces the plain color, whose bytes
  // have been read all the same.
  if (flags & 2)
    s.background = Background::of(Gradient{r.value(), {{r.color(), {}}, {r.color(), r.value()}}});
  if (flags & 4) s.radii = {r.length(), r.length(), r.length(), r.length()};
  if (flags & 8) {
    s.border_widths = {r.value(), r.value(), r.value(), r.value()};
    for (auto& b : s.border_styles) b = static_cast<BorderStyle>(r.byte() % 4);
    s.border_color = r.color();
  }
  if (flags & 16)
    s.box_shadows = {{r.value(), r.value(), std::fabs(r.value()), r.value(), r.color()}};
  if (flags & 32) s.text_outline = TextOutline{r.value(), r.color(), (r.byte() & 1) != 0};
  if (flags & 64) s.text_shadows = {{r.value(), r.value(), r.color()}};
  if (flags & 128) s.opacity = r.value();
  const uint8_t more = r.byte();
  s.clip = more & 1;
  s.scroll = more & 2;
  // The bit hides the box, so a zero byte leaves it visible.
  s.visible = !(more & 4);
  if (more & 8) s.position = PositionKind::Absolute;
  if (more & 16) s.background_image = "a.png";
  s.font_size = r.value();
  s.padding = {r.length(), r.length(), r.length(), r.length()};
  s.scrollbar_color = r.color();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FontSet& fonts = builtin_font_set();
  Reader r{data, size};
  // Entry 0 is the initial style, so the boxes made in the loop number their styles from 1.
  std::vector<ComputedStyle> styles{initial_style()};
  LayoutBox root;
  root.width = 48, root.height = 32;
  std::size_t depth = 0;  // boxes go into the last box `depth` levels down
  const int boxes = 1 + r.byte() % 8;
  for (int i = 0; i < boxes; ++i) {
    styles.push_back(random_style(r));
    LayoutBox b;
    b.node = b.style = styles.size() - 1;
    b.x = r.value(), b.y = r.value(), b.width = r.value(), b.height = r.value();
    b.offset_x = r.byte() % 4 ? 0.0f : r.value();
    b.content_x = r.value(), b.content_y = r.value(), b.content_height = r.value();
    b.is_text = r.byte() % 5 == 0;
    if (r.byte() % 6 == 0) b.image = "b.png";
    if (r.byte() % 3 == 0) {
      LineBox line;
      line.y = r.value(), line.ascent = r.value(), line.height = r.value();
      LineFragment f;
      f.style = b.style;
      f.x = r.value();
      f.width = r.value();
      const int glyphs = r.byte() % 6;
      for (int g = 0; g < glyphs; ++g)
        f.glyphs.push_back(
            {r.byte() % 4u, r.value(), r.value(), static_cast<uint16_t>(r.byte() | r.byte() << 8)});
      line.fragments.push_back(std::move(f));
      b.lines.push_back(std::move(line));
    }
    // The parent is looked up afresh for each box, since a push_back can move siblings and leave
    // an older pointer dangling. The walk stops early at a box without children, so depth may
    // exceed the real tree.
    LayoutBox* parent = &root;
    for (std::size_t d = 0; d < depth && !parent->children.empty(); ++d)
      parent = &parent->children.back();
    parent->children.push_back(std::move(b));
    // 0 puts the next box inside this one, 1 goes back up a level and 2 keeps the level. Used-up
    // input reads as 0 and nests deeper.
    const uint8_t step = r.byte() % 3;
    if (step == 0) ++depth;
    if (step == 1 && depth > 0) --depth;
  }

  // Three selectors in four give a scale of 1, 1.5 or 2; the fourth takes any value, NaN and
  // negatives included.
  const float scale = r.byte() % 4 ? 1.0f + static_cast<float>(r.byte() % 3) * 0.5f : r.value();
  Framebuffer frame(48, 32);
  const std::vector<uint8_t> empty(frame.pixels().size(), 0);
  ScrollOffsets scroll;
  // 1 is the node number that the first box of the loop gets.
  scroll[1] = r.value();
  PaintContext ctx;
  ctx.faces = fonts.faces;
  ctx.styles = styles;
  ctx.scroll_offsets = &scroll;
  ctx.scale = scale;
  std::vector<ChangeRecord> records;
  std::vector<BackdropRecord> backdrops;
  ctx.changes = &records;
  ctx.backdrops = &backdrops;
  paint_box(frame, ctx, root, 0, 0, {0, 0, 48, 32}, 1.0f);
  if (std::memcmp(frame.pixels().data(), empty.data(), empty.size()) != 0)
    std::abort();  // records draw nothing
  ctx.changes = nullptr;
  ctx.backdrops = nullptr;
  // Signed bytes allow edges from -128 to 127, so the clip may lie partly or wholly off the frame.
  // It may also be reversed: with x0 = 20 and x1 = 5 no pixel counts as inside, and the frame must
  // stay blank.
  const ClipRect clip{static_cast<int8_t>(r.byte()), static_cast<int8_t>(r.byte()),
                      static_cast<int8_t>(r.byte()), static_cast<int8_t>(r.byte())};
  paint_box(frame, ctx, root, 0, 0, clip, 1.0f);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 48; ++x) {
      // The right and bottom edges are exclusive: x0 = 10 and x1 = 12 allow columns 10 and 11. The
      // frame was all zero after the record pass, so a nonzero byte outside comes from the second
      // paint.
      const bool inside = x >= clip.x0 && x < clip.x1 && y >= clip.y0 && y < clip.y1;
      const uint8_t* p = frame.pixel(static_cast<uint64_t>(x), static_cast<uint64_t>(y));
      if (!inside && (p[0] | p[1] | p[2] | p[3])) std::abort();  // painted outside the clip
    }
  return 0;
}
