// Change records for partial repaint: per painted box, a 64-bit key over
// everything that affects the box's own pixels and the device rectangle those
// pixels can reach; and the backdrop-filter records of visible boxes.
//
// The key is SipHash-1-3 (both keys 0) over an exact byte sequence: numbers as
// their little-endian bytes, f32 as its bit pattern, flags as one byte, style
// values as their text forms back to back with nothing between them.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "gfx/framebuffer.h"
#include "layout/layout.h"
#include "style/style.h"

namespace vel::ui {

struct ChangeRecord {
  uint64_t hash = 0;
  // Device pixels, x1 and y1 excluded, cut to the clip; may be empty.
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const ChangeRecord&) const = default;
};

// Kept by the page host after each frame; nothing applies them yet.
struct BackdropRecord {
  float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;  // the box, device pixels
  float radii[4] = {0.0f, 0.0f, 0.0f, 0.0f};     // top-left, top-right, bottom-right, bottom-left
  float blur = 0.0f;                             // style blur x scale
  float saturate = 1.0f;                         // as written
  float clip_x0 = 0.0f, clip_y0 = 0.0f, clip_x1 = 0.0f, clip_y1 = 0.0f;
  float opacity = 1.0f;  // after the box's own
};

// SipHash with C compression and D finalisation rounds, streaming; the keys
// use SipHash-1-3 with both keys 0.
template <int C, int D>
class SipHasher {
 public:
  explicit SipHasher(uint64_t k0 = 0, uint64_t k1 = 0)
      : v0_(k0 ^ 0x736f6d6570736575ULL),
        v1_(k1 ^ 0x646f72616e646f6dULL),
        v2_(k0 ^ 0x6c7967656e657261ULL),
        v3_(k1 ^ 0x7465646279746573ULL) {}

  void write(const void* data, std::size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) {
      tail_ |= uint64_t{p[i]} << (8 * (length_ & 7));
      ++length_;
      if ((length_ & 7) == 0) {
        v3_ ^= tail_;
        for (int r = 0; r < C; ++r) round(v0_, v1_, v2_, v3_);
        v0_ ^= tail_;
        tail_ = 0;
      }
    }
  }
  void write_u8(uint8_t v) { write(&v, 1); }
  void write_u32(uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    write(b, 4);
  }
  void write_u64(uint64_t v) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
    write(b, 8);
  }
  void write_i32(int32_t v) { write_u32(static_cast<uint32_t>(v)); }
  void write_f32(float v) { write_u32(std::bit_cast<uint32_t>(v)); }
  void write_flag(bool v) { write_u8(v ? 1 : 0); }

  uint64_t finish() const {
    uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
    const uint64_t b = (length_ << 56) | tail_;
    v3 ^= b;
    for (int r = 0; r < C; ++r) round(v0, v1, v2, v3);
    v0 ^= b;
    v2 ^= 0xff;
    for (int r = 0; r < D; ++r) round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
  }

 private:
  static constexpr uint64_t rotl(uint64_t v, int b) { return (v << b) | (v >> (64 - b)); }
  static void round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
    v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
    v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
    v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
    v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
  }

  uint64_t v0_, v1_, v2_, v3_;
  uint64_t tail_ = 0;  // pending bytes, little-endian
  uint64_t length_ = 0;
};
using SipHasher13 = SipHasher<1, 3>;

// A text sink over the hasher: texts go in as their UTF-8 bytes, with no
// length and no terminator, so texts written one after another run together.
class HashWriter {
 public:
  explicit HashWriter(SipHasher13& hasher) : hasher_(hasher) {}
  void write_str(std::string_view text) { hasher_.write(text.data(), text.size()); }
  void write_char(char32_t c);
  template <class... Texts>
  void write_fmt(const Texts&... texts) {
    (write_str(texts), ...);
  }

 private:
  SipHasher13& hasher_;
};

// Box radii in device pixels (top-left, top-right, bottom-right, bottom-left):
// Pct against the smaller side of the box's page size, Em against its font
// size, Rem against 16, then times `scale`.
std::array<float, 4> box_radii(const ComputedStyle& style, float width, float height, float scale);

// The page-pixel extent the pixels of a box may reach past its border box
// through its shadows; at least `floor` (1 for records, 2 for culling).
float shadow_extent(const ComputedStyle& style, bool is_text, float floor);

// What style_change_key reads besides the box.
struct KeyInput {
  const ComputedStyle& style;
  std::span<const ComputedStyle> styles;  // for the fragments' styles
  float x, y, w, h;                       // the box's device rectangle
  float opacity;                          // after the box's own
  float scroll;                           // the box's scroll offset
  ClipRect clip;
  // Natural sizes of the background image and the img source; absent when
  // there is none or it does not load.
  const Image* background_image = nullptr;
  const Image* source_image = nullptr;
  // What the painter resolves against the font size and the containing block:
  // the device radii, and an img's right and bottom padding (page pixels).
  std::array<float, 4> radii{};
  float img_padding_right = 0.0f, img_padding_bottom = 0.0f;
};
uint64_t style_change_key(const LayoutBox& box, const KeyInput& in);

// The record rectangle of a box at page position (pos_x, pos_y) with
// scroll offset `scroll`, cut to `clip`.
ChangeRecord record_rect(const LayoutBox& box, const KeyInput& in, float pos_x, float pos_y,
                         float scale);

}  // namespace vel::ui
