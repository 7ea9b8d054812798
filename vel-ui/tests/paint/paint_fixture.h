// Small hand-made box trees for the painter tests: a style list, boxes placed
// by hand, text shaped with the built-in fonts, images written to a page folder.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "font/builtin_fonts.h"
#include "gfx/framebuffer.h"
#include "image/image.h"
#include "layout/layout.h"
#include "paint/painter.h"
#include "png_writer.h"
#include "text/shape_style.h"

namespace painttest {

using namespace vel::ui;

struct Page {
  std::vector<ComputedStyle> styles{initial_style()};  // style 0: the document
  LayoutBox root;
  ScrollOffsets scroll;
  ImageCache images;
  PageFolder folder;
  PageLog log;
  ShapeCache shapes;

  NodeId style(const ComputedStyle& s) {
    styles.push_back(s);
    return styles.size() - 1;
  }
  // A box of a new style, as layout places it (relative to the parent's border box).
  static LayoutBox box(NodeId style, float x, float y, float w, float h) {
    LayoutBox b;
    b.node = b.style = style;
    b.x = x, b.y = y, b.width = w, b.height = h;
    return b;
  }
  // One line of one fragment per text, shaped in that fragment's style.
  void add_line(LayoutBox& b, std::vector<std::pair<std::string, NodeId>> runs, float y = 0.0f) {
    LineBox line;
    line.y = y;
    float x = 0.0f;
    for (auto& [text, st] : runs) {
      const ShapedRun run = shape_text(builtin_font_set(), shapes, text, styles[st]);
      LineFragment f;
      f.glyphs = run.glyphs;
      f.width = run.width;
      f.style = st;
      f.x = x;
      f.baseline = styles[st].font_size;
      x += run.width;
      line.fragments.push_back(std::move(f));
    }
    line.ascent = styles[b.style].font_size;
    line.height = styles[b.style].font_size * 1.3f;
    line.width = x;
    b.lines.push_back(std::move(line));
  }

  PaintContext context(float scale, std::vector<ChangeRecord>* changes = nullptr,
                       std::vector<BackdropRecord>* backdrops = nullptr,
                       std::size_t* visited = nullptr) {
    PaintContext c;
    c.changes = changes;
    c.backdrops = backdrops;
    c.faces = builtin_font_set().faces;
    c.styles = styles;
    c.images = &images;
    c.folder = &folder;
    c.log = &log;
    c.scroll_offsets = &scroll;
    c.scale = scale;
    c.visited = visited;
    return c;
  }
  Framebuffer draw(uint64_t w, uint64_t h, float scale = 1.0f) {
    Framebuffer fb(w, h);
    draw_into(fb, {0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)}, scale);
    return fb;
  }
  void draw_into(Framebuffer& fb, const ClipRect& clip, float scale = 1.0f,
                 std::size_t* visited = nullptr) {
    paint_box(fb, context(scale, nullptr, nullptr, visited), root, 0, 0, clip, 1.0f);
  }
  std::vector<ChangeRecord> records(uint64_t w, uint64_t h, float scale = 1.0f,
                                    std::vector<BackdropRecord>* backdrops = nullptr) {
    std::vector<ChangeRecord> out;
    Framebuffer none;
    paint_box(none, context(scale, &out, backdrops), root, 0, 0,
              {0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)}, 1.0f);
    return out;
  }
};

// A page folder in a fresh temporary directory, removed at the end.
struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    path = std::filesystem::temp_directory_path() /
           ("velui-paint-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "-" +
            std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(path);
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
  // An RGBA PNG whose pixels come from `rgba(x, y, channel)`.
  void png(const std::string& name, uint32_t w, uint32_t h,
           const std::function<std::uint32_t(std::uint32_t, std::uint32_t, unsigned)>& rgba) {
    const testpng::Bytes bytes = testpng::png({w, h, 8, 6, 0}, rgba);
    FILE* f = std::fopen((path / name).c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
};

inline std::array<uint8_t, 4> px(const Framebuffer& fb, uint64_t x, uint64_t y) {
  const uint8_t* p = fb.pixel(x, y);
  return {p[0], p[1], p[2], p[3]};
}

inline ComputedStyle colored(Color c) {
  ComputedStyle s = initial_style();
  s.background = Background::of(c);
  return s;
}

}  // namespace painttest
