// Text shaping: a text in one style becomes glyphs placed left to right.
//
// Thai letters go to a Thai face, everything else to a Latin face, each with
// the other as fallback for characters it lacks; combining Thai marks stay in
// the run of the character before them. Each run is mapped to glyphs (SARA AM
// split into NIKHAHIT and SARA AA first), runs the face's GSUB and then GPOS
// lookups, and places marks on their bases. Letter spacing follows every glyph
// with an advance; marks keep their place on their base. No bidirectional
// reordering, no normalisation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "font/mod.h"

namespace vel::ui {

// The style a text is shaped in (text/shape_style.h reads it from a computed style).
struct ShapeStyle {
  float font_size = 16.0f;  // px
  bool bold = false;
  float letter_spacing = 0.0f;  // px
};

struct PositionedGlyph {
  uint64_t face = 0;  // index into the font set's faces
  float x = 0.0f;     // origin, CSS px from the start of the text
  float y = 0.0f;     // displacement from the baseline, CSS px, down
  uint16_t glyph = 0;
  bool operator==(const PositionedGlyph&) const = default;
};

struct ShapedRun {
  std::vector<PositionedGlyph> glyphs;  // visual = logical order
  float width = 0.0f;                   // final pen position, CSS px
  bool operator==(const ShapedRun&) const = default;
};

// The cache key: the text and the style quantized to 1/64 px.
struct ShapeKey {
  std::string text;
  uint32_t size_x64 = 0;
  uint8_t bold = 0;
  int32_t letter_spacing_x64 = 0;
  bool operator==(const ShapeKey&) const = default;
};

ShapeKey shape_key(std::string_view text, const ShapeStyle& style);

// Results by key. Emptied completely when a new result arrives while it holds
// more than `MAX_ENTRIES`, so it never holds more than MAX_ENTRIES + 1.
class ShapeCache {
 public:
  static constexpr size_t MAX_ENTRIES = 4096;

  const ShapedRun* find(std::string_view text, const ShapeStyle& style) const;
  void store(std::string_view text, const ShapeStyle& style, const ShapedRun& run);
  size_t size() const { return entries_.size(); }
  void clear() { entries_.clear(); }

 private:
  struct KeyView {
    std::string_view text;
    uint32_t size_x64;
    uint8_t bold;
    int32_t letter_spacing_x64;
  };
  struct Hash {
    using is_transparent = void;
    size_t operator()(const ShapeKey& k) const noexcept;
    size_t operator()(const KeyView& k) const noexcept;
  };
  struct Eq {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const noexcept {
      return a.size_x64 == b.size_x64 && a.bold == b.bold &&
             a.letter_spacing_x64 == b.letter_spacing_x64 &&
             std::string_view(a.text) == std::string_view(b.text);
    }
  };
  static KeyView view(std::string_view text, const ShapeStyle& style);
  std::unordered_map<ShapeKey, ShapedRun, Hash, Eq> entries_;
};

// Shapes `text` (UTF-8; invalid bytes as U+FFFD) through the cache.
ShapedRun shape_text(const FontSet& fonts, ShapeCache& cache, std::string_view text,
                     const ShapeStyle& style);

// Shapes without the cache.
ShapedRun shape_uncached(const FontSet& fonts, std::string_view text, const ShapeStyle& style);

// One glyph of a shaped text in its face's font units, for tools and tests:
// the advance, the offset from the pen position (y up) after mark placement,
// and the index of its source character.
struct ShapedGlyph {
  uint64_t face = 0;
  uint16_t glyph = 0;
  float advance = 0.0f;
  float x_offset = 0.0f;
  float y_offset = 0.0f;
  uint64_t cluster = 0;
};
std::vector<ShapedGlyph> shape_glyphs(const FontSet& fonts, std::string_view text, bool bold);

// The runs `text` splits into: character ranges [begin, end) and their face.
struct TextRun {
  size_t begin = 0;
  size_t end = 0;
  uint64_t face = 0;
};
std::vector<TextRun> split_runs(const FontSet& fonts, std::u32string_view chars, bool bold);

}  // namespace vel::ui
