#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "font/builtin_fonts.h"
#include "font/mod.h"
#include "font/shape.h"
#include "probe.h"

namespace probe {

namespace {

constexpr const char* SHAPE_USAGE = "usage: velui-probe shape [--bold] [--size PX] TEXT";

// Shortest round-trip form; integral values without a fraction.
std::string number(float v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v == 0.0f ? 0.0f : v);
  return std::string(buf, r.ptr);
}

}  // namespace

// shape [--bold] [--size PX] TEXT: one line per glyph, `face glyph x_advance
// x_offset y_offset cluster`, in font units of the face (the size changes
// nothing there but is accepted for symmetry with `glyph`).
int cmd_shape(Args args) {
  bool bold = false;
  std::optional<std::string_view> text;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--bold") {
      bold = true;
    } else if (args[i] == "--size" && i + 1 < args.size()) {
      const std::string s(args[++i]);
      char* end = nullptr;
      std::strtof(s.c_str(), &end);
      if (s.empty() || end != s.c_str() + s.size()) return fail("bad size");
    } else if (!text) {
      text = args[i];
    } else {
      return fail(SHAPE_USAGE);
    }
  }
  if (!text) return fail(SHAPE_USAGE);
  vel::ui::FontSetResult loaded = vel::ui::load_font_set(vel::ui::builtin_font_files());
  if (!loaded.ok()) return fail("fonts " + vel::ui::debug_text(loaded.error()));
  for (const vel::ui::ShapedGlyph& g : vel::ui::shape_glyphs(*loaded, *text, bold)) {
    std::printf("%llu %u %s %s %s %llu\n", static_cast<unsigned long long>(g.face),
                unsigned{g.glyph}, number(g.advance).c_str(), number(g.x_offset).c_str(),
                number(g.y_offset).c_str(), static_cast<unsigned long long>(g.cluster));
  }
  return 0;
}

}  // namespace probe
