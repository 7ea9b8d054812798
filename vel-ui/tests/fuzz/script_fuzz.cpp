// Random page scripts from a small grammar of DOM calls (create, insert,
// remove, attributes, markup, class lists, style, listeners, timers, host
// messages), loaded into a page host and then driven by ticks, pointer
// events, host calls and renders. Dropping the host at the end frees the
// engine's runtime, whose own assertions catch a leaked value.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "font/builtin_fonts.h"
#include "host/ui.h"

namespace {

using vel::ui::Ui;

// Writes a page from the input, loads it into a Ui that lives as long as the process, and spends
// the remaining bytes on driving it. Bytes is the shared cursor: statement and block call each
// other to append script text, and the entry point wraps that text in a script element, then reads
// operations until the cursor is empty. Because the Ui is kept between inputs, the log is cleared
// before the page is loaded and an empty page is loaded at the end. Changing a table or the order
// of reads changes what saved inputs do.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  // Gives 0 past the end without moving pos_, so script writing that outlives the input still
  // finishes, with the first choice of each table.
  std::uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }
  template <std::size_t N>
  const char* pick(const std::array<const char*, N>& items) {
    // N is deduced from the table, so the index stays in range when entries are added.
    return items[next() % N];
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// The entries of this and the following tables are pasted between single quotes in the script,
// except STYLE_KEYS, which follow a dot. An entry containing a single quote would be a syntax
// error and stop the whole script from running.
constexpr std::array<const char*, 8> TAGS{"div", "p", "span", "b", "ul", "li", "section", "i"};
constexpr std::array<const char*, 7> ATTRS{"id",     "class",     "style", "data-x",
                                           "hidden", "draggable", "title"};
// The doubled backslash in the last entry leaves the escape for the script engine to decode.
constexpr std::array<const char*, 8> VALUES{"a", "x y", "color: red",  "true",
                                            "",  "b",   "width: 10px", "\\u0e01"};
constexpr std::array<const char*, 7> MARKUP{
    "<p>a</p>", "<b id=a>x</b><i>y</i>", "",
    "text",     "<ul><li>1</li></ul>",   "<div class=x><span>s</span></div>",
    "<p><b>"};
constexpr std::array<const char*, 6> TYPES{"click",     "mousedown", "mouseup",
                                           "mousemove", "mouseover", "x"};
constexpr std::array<const char*, 6> SELECTORS{"div", "p b",    ".x",
                                               "#a",  ":hover", "li:first-child"};
constexpr std::array<const char*, 6> STYLE_KEYS{"color",   "width",    "backgroundColor",
                                                "display", "overflow", "height"};
constexpr std::array<const char*, 6> STYLE_VALUES{"red", "10px", "none", "auto", "scroll", "50%"};

// `N[k]` of the node pool, k taken from the input.
std::string pick_node(Bytes& in) { return "N[" + std::to_string(in.next() % 16) + " % N.length]"; }

// Declared ahead because block and statement call each other.
void statement(Bytes& in, int depth, std::string& out);

// Appends one to three statements one level deeper, as the body of a callback.
void block(Bytes& in, int depth, std::string& out) {
  const int n = 1 + in.next() % 3;
  for (int i = 0; i < n; ++i) statement(in, depth + 1, out);
}

// Appends one line that does a random call inside a try. The node is picked before the case, so
// its byte is used up even where the case ignores it.
void statement(Bytes& in, int depth, std::string& out) {
  const std::string a = pick_node(in);
  out += "try { ";
  // Cases 18 and up open a nested block. At depth 3 only 0 to 17 can be chosen, which ends the
  // recursion: levels 0 to 2 may hold callbacks, level 3 may not.
  switch (in.next() % (depth < 3 ? 23 : 18)) {
    case 0:
      out += "N.push(document.createElement('" + std::string(in.pick(TAGS)) + "'));";
      break;
    case 1:
      out += "N.push(document.createTextNode('t'));";
      break;
    case 2:
      out += a + ".appendChild(" + pick_node(in) + ");";
      break;
    case 3:
      out += a + ".insertBefore(" + pick_node(in) + ", " + pick_node(in) + ");";
      break;
    case 4:
      out += a + ".remove();";
      break;
    case 5:
      out += a + ".setAttribute('" + in.pick(ATTRS) + "', '" + in.pick(VALUES) + "');";
      break;
    case 6:
      out += a + ".innerHTML = '" + std::string(in.pick(MARKUP)) + "';";
      break;
    case 7:
      out += a + ".classList.toggle('" + std::string(in.pick(VALUES)) + "');";
      break;
    case 8:
      out += a + ".style." + in.pick(STYLE_KEYS) + " = '" + in.pick(STYLE_VALUES) + "';";
      break;
    case 9:
      out += "host.send('m', {n: N.length, h: " + a + ".outerHTML.length});";
      break;
    case 10:
      out += a + ".textContent = 'x' + N.length;";
      break;
    case 11:
      out += "N.push(" + a + ".cloneNode(" + std::to_string(in.next() & 1) + "));";
      break;
    case 12:
      out += "N.push(...document.querySelectorAll('" + std::string(in.pick(SELECTORS)) +
             "').slice(0, 4));";
      break;
    case 13:
      out += a + ".scrollTop = " + std::to_string(in.next()) + ";";
      break;
    case 14:
      // The remainder is taken before the 1 is added, so the index runs from 1 to N.length. N[0]
      // is never removed here, which keeps N from becoming empty and the node picks from taking a
      // remainder by zero. With five nodes, 4 gives index 5, past the end, and removes nothing.
      out += "N.splice(1 + " + std::to_string(in.next()) + " % N.length, 1);";
      break;
    case 15:
      out += a + ".replaceChildren();";
      break;
    case 16:
      // Ids 0 to 7 may hit a timer set earlier or none.
      out +=
          "clearTimeout(" + std::to_string(in.next() % 8) + "); " + a + ".getBoundingClientRect();";
      break;
    case 17:  // enough removals for the next render to collect
      out += "for (let i = 0; i < 70; i++) { const n = document.createElement('i'); " + a +
             ".appendChild(n); n.remove(); }";
      break;
    case 18:
      out += a + ".addEventListener('" + std::string(in.pick(TYPES)) + "', function (e) { ";
      if (in.next() & 1) out += "e.stopPropagation(); ";
      if (in.next() & 1) out += "e.preventDefault(); ";
      block(in, depth, out);
      out += "}, " + std::string(in.next() & 1 ? "{once: true}" : "false") + ");";
      break;
    case 19:
      out += "setTimeout(() => { ";
      block(in, depth, out);
      out += "}, " + std::to_string(in.next() % 64) + ");";
      break;
    case 20:
      out += "requestAnimationFrame(() => { ";
      block(in, depth, out);
      out += "});";
      break;
    case 21:
      out += "host.on('h', v => { ";
      block(in, depth, out);
      out += "});";
      break;
    default:
      out += "setInterval(() => { ";
      block(in, depth, out);
      out += "}, " + std::to_string(in.next() % 32) + ");";
      break;
  }
  // An error is swallowed while N has an even length and thrown again while it is odd, so the host
  // meets uncaught errors from the page script and from callbacks too.
  out += " } catch (e) { if (N.length & 1) throw e; }\n";
}

Ui& shared_ui() {
  // Created on the first call and reused for later inputs, so the fonts are loaded once.
  static std::unique_ptr<Ui> ui = [] {
    auto r = Ui::create(vel::ui::builtin_font_files());
    if (!r) std::abort();
    return std::move(*r);
  }();
  return *ui;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  std::string page =
      "<body><div id=root style='height: 40px; overflow: scroll'><p>one</p><p>two</p></div><script>"
      "var N = [document.body, document.getElementById('root')];\n";
  const int statements = in.next() % 24;
  for (int i = 0; i < statements; ++i) statement(in, 0, page);
  page += "</script></body>";

  Ui& ui = shared_ui();
  // Leaves only this input's lines for the limit check at the end.
  ui.log.lines.clear();
  ui.load_html(page);
  double now = 0;
  std::uint32_t buttons = 0;
  // Ends because each round reads at least the operation byte; arguments missing at the end read
  // as 0.
  while (!in.empty()) {
    const std::uint8_t op = in.next();
    switch (op % 5) {
      case 0:
        // Time moves on by 0 to 1020 in steps of 4 and never goes back within one input.
        now += in.next() * 4.0;
        (void)ui.tick(now);
        break;
      case 1:
        buttons = in.next() & 3;
        (void)ui.pointer(static_cast<float>(in.next()), static_cast<float>(in.next()) * 0.5f,
                         buttons);
        break;
      case 2:
        (void)ui.render(96 + in.next() % 64, 64 + in.next() % 64);
        break;
      // The second text is broken JSON, so the failing parse is reached as well as a good call.
      case 3:
        (void)ui.host_call("h", in.next() & 1 ? "{\"a\":1}" : "{bad");
        break;
      default:
        while (ui.next_message()) {
        }
        break;
    }
  }
  if (std::getenv("SCRIPT_FUZZ_PRINT")) {  // for a person reading what an input does
    std::printf("%s\n", page.c_str());
    for (const std::string& line : ui.log.lines) std::printf("log: %s\n", line.c_str());
  }
  // However much a page logs or sends, both lists must stay bounded. This comes before the last
  // load so that it sees what the input left behind.
  if (ui.log.lines.size() > 256 || ui.messages.size() > 4096) std::abort();
  // Frees the runtime: a leaked engine value fails its assertions here.
  ui.load_html("");
  return 0;
}
