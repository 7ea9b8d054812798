/*
 * Derives both halves of a change record from one KeyInput. style_change_key streams geometry,
 * style texts, image sizes and glyphs into a single SipHasher13; HashWriter wraps that same
 * hasher, so raw numbers and texts interleave and the order of the writes is part of the key.
 * record_rect grows the box rectangle by what shadows and text can reach, rounds outward and cuts
 * it to the clip, leaving the record's hash at 0.
 */
#include "paint/records.h"

#include <cmath>

#include "style/style_text.h"

namespace vel::ui {

namespace {

// fmin and fmax return the other operand when one is NaN.
float min_f(float a, float b) { return std::fmin(a, b); }
float max_f(float a, float b) { return std::fmax(a, b); }

// Returns page pixels. Pct takes the smaller side for both axes, so 50% of a 200 by 80 box is 40.
float resolve_corner(const Length& l, float width, float height, float font_size) {
  switch (l.kind) {
    case LengthKind::Auto:
      return 0.0f;
    case LengthKind::Px:
      return l.value;
    case LengthKind::Pct:
      return min_f(width, height) * l.value / 100.0f;
    case LengthKind::Em:
      return l.value * font_size;
    case LengthKind::Rem:
      return l.value * 16.0f;
  }
  return 0.0f;
}

// The leading byte separates an absent image from one with a size, so the key changes once an
// image loads. Pixel contents are not hashed.
void feed_image(SipHasher13& h, const Image* image) {
  if (!image) {
    h.write_u8(0);
    return;
  }
  h.write_u8(1);
  h.write_u64(image->width);
  h.write_u64(image->height);
}

}  // namespace

// Encodes one code point as one to four UTF-8 bytes: U+20AC takes the three-byte branch and gives
// E2 82 AC.
void HashWriter::write_char(char32_t c) {
  char b[4];
  std::size_t n;
  if (c < 0x80) {
    b[0] = static_cast<char>(c), n = 1;
  } else if (c < 0x800) {
    b[0] = static_cast<char>(0xC0 | (c >> 6)), b[1] = static_cast<char>(0x80 | (c & 0x3F)), n = 2;
  } else if (c < 0x10000) {
    b[0] = static_cast<char>(0xE0 | (c >> 12)), b[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    b[2] = static_cast<char>(0x80 | (c & 0x3F)), n = 3;
  } else {
    b[0] = static_cast<char>(0xF0 | ((c >> 18) & 0x07)),
    b[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    b[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F)), b[3] = static_cast<char>(0x80 | (c & 0x3F)),
    n = 4;
  }
  write_str(std::string_view(b, n));
}

// ---- Keys and rectangles --------------------------------------------------------

std::array<float, 4> box_radii(const ComputedStyle& style, float width, float height, float scale) {
  std::array<float, 4> r{};
  for (int i = 0; i < 4; ++i)
    r[i] = resolve_corner(style.radii[i], width, height, style.font_size) * scale;
  return r;
}

// Text boxes get the floor alone. A shadow with dy 4 and blur 10 reaches 10 x 1.6 + 4 + 0 + 2 =
// 22; a negative spread counts as 0 and does not shrink the reach.
float shadow_extent(const ComputedStyle& style, bool is_text, float floor) {
  float e = floor;
  if (is_text) return e;
  for (const BoxShadow& s : style.box_shadows)
    e = max_f(
        e, s.blur * 1.6f + max_f(std::fabs(s.dx), std::fabs(s.dy)) + max_f(s.spread, 0.0f) + 2.0f);
  return e;
}

uint64_t style_change_key(const LayoutBox& box, const KeyInput& in) {
  const ComputedStyle& s = in.style;
  SipHasher13 h;
  HashWriter w(h);
  h.write_f32(in.x);
  h.write_f32(in.y);
  h.write_f32(in.w);
  h.write_f32(in.h);
  h.write_f32(in.opacity);
  h.write_f32(in.scroll);
  h.write_f32(box.content_height);
  h.write_flag(s.visible);
  h.write_flag(box.is_text);
  h.write_i32(in.clip.x0);
  h.write_i32(in.clip.y0);
  h.write_i32(in.clip.x1);
  h.write_i32(in.clip.y1);
  if (!box.is_text) {
    w.write_fmt(lengths_text(s.radii), background_text(s.background),
                optional_text(s.background_image), background_size_text(s.background_size),
                bool_text(s.background_centered), position_text(s.background_position),
                numbers_text(s.border_widths), color_text(s.border_color),
                border_styles_text(s.border_styles), box_shadows_text(s.box_shadows),
                bool_text(s.scroll), color_text(s.scrollbar_color), optional_text(box.image));
    if (s.background_image || box.image) {
      feed_image(h, s.background_image ? in.background_image : in.source_image);
      if (s.background_image && box.image) feed_image(h, in.source_image);
    }
  }
  // Lines of an invisible box stay out of the key, and record_rect skips the same lines.
  if (s.visible) {
    for (const LineBox& line : box.lines) {
      h.write_f32(line.y);
      h.write_f32(line.ascent);
      for (const LineFragment& f : line.fragments) {
        // A style index past the end falls back to the box's own style; record_rect makes the same
        // choice, and the two have to agree.
        const ComputedStyle& fs = f.style < in.styles.size() ? in.styles[f.style] : s;
        w.write_fmt(color_text(fs.color), text_outline_text(fs.text_outline),
                    text_shadows_text(fs.text_shadows), plain_number_text(fs.font_size),
                    bool_text(fs.visible));
        h.write_f32(f.x);
        for (const PositionedGlyph& g : f.glyphs) {
          h.write_u32(g.glyph);
          h.write_f32(g.x);
          h.write_f32(g.y);
          h.write_u64(g.face);
        }
      }
    }
  }
  // The bytes above are the fixed key; what follows also moves this box's
  // pixels (text, img content, corners, the thumb) without moving its box.
  h.write_f32(box.content_x);
  h.write_f32(box.content_y);
  if (!box.is_text) {
    for (const float r : in.radii) h.write_f32(r);
    if (!box.lines.empty()) h.write_flag(s.clip);
  }
  if (box.lines.empty()) w.write_str(lengths_text(s.padding));
  if (!box.is_text && box.image) {
    h.write_f32(in.img_padding_right);
    h.write_f32(in.img_padding_bottom);
  }
  return h.finish();
}

ChangeRecord record_rect(const LayoutBox& box, const KeyInput& in, float pos_x, float pos_y,
                         float scale) {
  const float e = shadow_extent(in.style, box.is_text, 1.0f);
  float lo_x = in.x, lo_y = in.y, hi_x = in.x + in.w, hi_y = in.y + in.h;
  if (in.style.visible) {
    for (const LineBox& line : box.lines) {
      for (const LineFragment& f : line.fragments) {
        const ComputedStyle& fs = f.style < in.styles.size() ? in.styles[f.style] : in.style;
        // Reach of the glyphs around their fragment, in page pixels: font size 20 with an outline
        // of 2 gives 12 + 2 + 2 = 16, and a text shadow with dx 10 raises that to 10 + 12 + 2 =
        // 24.
        float te = fs.font_size * 0.6f + 2.0f + (fs.text_outline ? fs.text_outline->width : 0.0f);
        for (const TextShadow& t : fs.text_shadows)
          te = max_f(te, max_f(std::fabs(t.dx), std::fabs(t.dy)) + fs.font_size * 0.6f + 2.0f);
        const float left = pos_x + box.content_x + f.x;
        // Scrolling is vertical, so the offset enters top and not left.
        const float top = line.y + pos_y - in.scroll + box.content_y;
        lo_x = min_f(lo_x, (left - te) * scale);
        lo_y = min_f(lo_y, (top - te) * scale);
        hi_x = max_f(hi_x, (left + f.width + te) * scale);
        hi_y = max_f(hi_y, (top + line.height + te) * scale);
      }
    }
  }
  ChangeRecord r;
  // Rounding outward keeps partly covered edge pixels inside the rectangle.
  r.x0 = saturate_i32(std::floor(min_f(lo_x, in.x - e * scale)));
  r.y0 = saturate_i32(std::floor(min_f(lo_y, in.y - e * scale)));
  r.x1 = saturate_i32(std::ceil(max_f(hi_x, in.x + in.w + e * scale)));
  r.y1 = saturate_i32(std::ceil(max_f(hi_y, in.y + in.h + e * scale)));
  // For a box wholly outside the clip, an upper bound ends at or below its lower one: an empty
  // record.
  r.x0 = r.x0 > in.clip.x0 ? r.x0 : in.clip.x0;
  r.y0 = r.y0 > in.clip.y0 ? r.y0 : in.clip.y0;
  r.x1 = r.x1 < in.clip.x1 ? r.x1 : in.clip.x1;
  r.y1 = r.y1 < in.clip.y1 ? r.y1 : in.clip.y1;
  return r;
}

}  // namespace vel::ui
