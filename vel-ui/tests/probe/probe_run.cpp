// velui-probe run: drives one page host from standard input, one command a line.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "css/style_values.h"
#include "dom/html.h"
#include "font/builtin_fonts.h"
#include "host/script.h"
#include "host/ui.h"
#include "layout/layout.h"
#include "probe.h"
#include "probe_frame.h"
#include "probe_host.h"
#include "probe_print.h"

namespace probe {

using vel::ui::Ui;

// Reads the file, creates a host with the built-in fonts and loads the page into it. The base
// folder is set before load_html, so it is in place while the page loads. Returns null with
// `error` filled when the file cannot be opened or the host cannot be created.
std::unique_ptr<Ui> load_page_host(std::string_view file, const std::optional<std::string>& base,
                                   std::string& error) {
  std::ifstream in{std::string(file), std::ios::binary};
  if (!in) {
    error = "cannot read " + std::string(file);
    return nullptr;
  }
  std::string html(std::istreambuf_iterator<char>(in), {});
  auto made = Ui::create(vel::ui::builtin_font_files());
  if (!made) {
    error = "fonts: " + vel::ui::debug_text(made.error());
    return nullptr;
  }
  std::unique_ptr<Ui> ui = std::move(*made);
  if (base) ui->set_base_dir(std::filesystem::path(*base));
  ui->load_html(html);
  return ui;
}

namespace {

void out(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

// Accepts the text only if from_chars consumes all of it, so "" and "12px" fail, as does "-1" for
// an unsigned type. `v` can still change on failure: "12px" leaves 12 in it.
template <class T>
bool number(std::string_view text, T& v) {
  if (text.empty()) return false;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc() && p == text.data() + text.size();
}

// As velui-probe layout prints its numbers.
std::string num(float v) { return vel::ui::plain_number_text(v); }

// State kept between command lines: the host, owned by cmd_run, and the frame size that the next
// render will use.
struct Session {
  Ui& ui;
  std::uint64_t width = 960;
  std::uint64_t height = 560;

  // The result line(s) of one command.
  void run(std::string_view line) {
    std::string_view rest = line;
    const std::string_view cmd = word(rest);
    if (cmd.empty()) return;
    if (cmd == "size") {
      std::uint64_t w = 0, h = 0;
      // Each word() call shortens `rest`, and || runs them from left to right. Parsing into locals
      // keeps the old size when either number is bad.
      if (!number(word(rest), w) || !number(word(rest), h)) return out("error: size W H");
      width = w;
      height = h;
      return out("ok");
    }
    if (cmd == "scale") {
      double s = 0;
      if (!number(word(rest), s)) return out("error: scale S");
      ui.scale = static_cast<float>(s);
      return out("ok");
    }
    if (cmd == "render") {
      ui.render(width, height);
      if (!ui.damage) return out("render none");
      const auto& d = *ui.damage;
      // Damage covering the whole frame is reported as full. At 960 x 560, a damage of 0 0 960 40
      // prints "render partial 0 0 960 40".
      if (d.x == 0 && d.y == 0 && static_cast<std::uint64_t>(d.width) == width &&
          static_cast<std::uint64_t>(d.height) == height)
        return out("render full");
      return out("render partial " + std::to_string(d.x) + " " + std::to_string(d.y) + " " +
                 std::to_string(d.width) + " " + std::to_string(d.height));
    }
    if (cmd == "tick") {
      double ms = 0;
      if (!number(word(rest), ms)) return out("error: tick MS");
      return out(std::string("tick ") + (ui.tick(ms) ? "1" : "0"));
    }
    if (cmd == "call") {
      // The name is taken in its own statement because `rest` must be shortened before it is
      // passed on; the order in which call arguments are evaluated is not fixed.
      const std::string name(word(rest));
      return out("call " + std::to_string(ui.host_call(name, rest)));
    }
    if (cmd == "ptr") {
      float x = 0, y = 0;
      std::uint32_t b = 0;
      if (!number(word(rest), x) || !number(word(rest), y) || !number(word(rest), b))
        return out("error: ptr X Y BUTTONS");
      ui.pointer(x, y, b);
      return out("ok");
    }
    if (cmd == "eval") {
      vel::Result<std::string> r = vel::ui::eval_to_text(ui, rest);
      // Quoting keeps a result with line breaks on one output line.
      return out(r ? probe::quoted(*r) : "error: " + r.error());
    }
    // Takes messages until none is left, so a second call prints only newer ones. The closing
    // "end" tells the reader where a list of unknown length stops.
    if (cmd == "messages") {
      while (std::optional<std::string> m = ui.next_message()) out(probe::quoted(*m));
      return out("end");
    }
    // Unlike messages, the log is not emptied: each call prints it from the start.
    if (cmd == "log") {
      for (const std::string& l : ui.log.lines) out(probe::quoted(l));
      return out("end");
    }
    if (cmd == "html") {
      std::string html;
      vel::ui::serialize_html(ui.document, vel::ui::DOCUMENT_NODE, html);
      return out(probe::quoted(html));
    }
    if (cmd == "rect") {
      const std::optional<vel::ui::NodeId> n = ui.document.find_by_id(rest);
      // An unknown id, a page without a box tree and a node without a rectangle all answer "none".
      if (!n || !ui.root_box) return out("none");
      std::optional<vel::ui::Rect> r =
          vel::ui::find_rect(*ui.root_box, ui.styles, ui.scroll_offsets, *n);
      if (!r) return out("none");
      return out(num(r->x) + " " + num(r->y) + " " + num(r->width) + " " + num(r->height));
    }
    if (cmd == "pixel") {
      std::uint64_t x = 0, y = 0;
      if (!number(word(rest), x) || !number(word(rest), y)) return out("error: pixel X Y");
      // Must come before the index below; it also covers an empty frame, where no x or y is in
      // range.
      if (x >= ui.frame.width() || y >= ui.frame.height()) return out("error: outside the frame");
      // Four bytes per pixel, row by row: at width 960, pixel (2,1) starts at (960 + 2) * 4 =
      // 3848.
      const std::uint8_t* p = &ui.frame.pixels()[(y * ui.frame.width() + x) * 4];
      return out(std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) +
                 " " + std::to_string(p[3]));
    }
    if (cmd == "png") {
      std::string error;
      // The path is the whole remainder of the line, so it may contain blanks.
      if (!write_presented_png(ui.frame, std::string(rest), error)) return out("error: " + error);
      return out("ok");
    }
    out("error: unknown command: " + std::string(cmd));
  }
};

}  // namespace

int cmd_run(Args args) {
  std::optional<std::string> base;
  std::optional<std::string_view> file;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--base" && i + 1 < args.size()) {
      base = std::string(args[++i]);
    } else if (!file) {
      file = args[i];
    } else {
      return fail("usage: velui-probe run [--base DIR] FILE.html");
    }
  }
  if (!file) return fail("usage: velui-probe run [--base DIR] FILE.html");
  std::string error;
  std::unique_ptr<Ui> ui = load_page_host(*file, base, error);
  if (!ui) return fail(error);
  Session session{*ui};
  std::string line;
  while (std::getline(std::cin, line)) {
    // getline removes only the \n, so input with \r\n line ends would leave a \r on the last word.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    session.run(line);
    // Flushing after each command lets a program on the other end of a pipe read the answer before
    // it sends the next line.
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace probe
