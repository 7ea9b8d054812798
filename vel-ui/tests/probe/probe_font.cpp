#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "font/builtin_fonts.h"
#include "font/mod.h"
#include "probe.h"
#include "unicode.h"

namespace probe {

namespace {

constexpr const char* GLYPH_USAGE =
    "usage: velui-probe glyph [--bold] [--size PX] [--phase Q] CHAR";

bool parse_float(std::string_view text, float& out) {
  const std::string s(text);
  char* end = nullptr;
  out = std::strtof(s.c_str(), &end);
  return !s.empty() && end == s.c_str() + s.size();
}

}  // namespace

// glyph [--bold] [--size PX] [--phase Q] CHAR: the glyph bitmap of the face
// shaping would pick, as `W H LEFT TOP` and one hex row per mask row.
int cmd_glyph(Args args) {
  bool bold = false;
  float size = 16.0f;
  float phase = 0.0f;
  std::optional<std::string_view> text;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--bold") {
      bold = true;
    } else if (args[i] == "--size" && i + 1 < args.size()) {
      if (!parse_float(args[++i], size)) return fail("bad size");
    } else if (args[i] == "--phase" && i + 1 < args.size()) {
      // Range first: a NaN phase must not reach the integer cast.
      if (!parse_float(args[++i], phase) || !(phase >= 0.0f && phase <= 3.0f) ||
          phase != static_cast<float>(static_cast<int>(phase)))
        return fail("phase must be 0 to 3");
    } else if (!text) {
      text = args[i];
    } else {
      return fail(GLYPH_USAGE);
    }
  }
  if (!text) return fail(GLYPH_USAGE);
  const std::u32string chars = vel::ui::decode_utf8(*text);
  if (chars.size() != 1) return fail("CHAR must be one character");
  const uint32_t c = chars[0];

  vel::ui::FontSetResult loaded = vel::ui::load_font_set(vel::ui::builtin_font_files());
  if (!loaded.ok()) return fail("fonts " + vel::ui::debug_text(loaded.error()));
  const vel::ui::FontSet& set = *loaded;
  // Thai letters prefer the Thai face, everything else the Latin one; a face
  // lacking the character falls back to the other.
  const bool thai = c >= 0x0E00 && c <= 0x0E7F;
  const auto& primary = set.faces[set.face_roles[vel::ui::face_role(!thai, bold)]];
  const auto& fallback = set.faces[set.face_roles[vel::ui::face_role(thai, bold)]];
  const auto* face = &primary;
  uint16_t glyph = primary.font.glyph_index(c);
  if (glyph == 0 && fallback.font.glyph_index(c) != 0) {
    face = &fallback;
    glyph = fallback.font.glyph_index(c);
  }

  const vel::ui::GlyphBitmap bm = face->glyph_bitmap(glyph, size, static_cast<uint8_t>(phase));
  std::printf("%llu %llu %d %d\n", static_cast<unsigned long long>(bm->width),
              static_cast<unsigned long long>(bm->height), bm->x, bm->y);
  std::string row;
  for (uint64_t r = 0; r < bm->height; ++r) {
    row.clear();
    for (uint64_t x = 0; x < bm->width; ++x) {
      static const char HEX[] = "0123456789abcdef";
      const uint8_t v = bm->data[r * bm->width + x];
      row += HEX[v >> 4];
      row += HEX[v & 15];
    }
    std::printf("%s\n", row.c_str());
  }
  return 0;
}

}  // namespace probe
