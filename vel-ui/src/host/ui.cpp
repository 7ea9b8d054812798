/*
 * Carries a page through its life: create makes a Ui with its fonts, load_html replaces the
 * document and runs its scripts, and tick and host_call then drive those scripts through the
 * prelude's hooks. A script host is started only for a page with scripts, and without one both
 * calls return at once. Outgoing messages wait in a queue that next_message empties one at a time.
 */
#include "host/ui.h"

#include <algorithm>
#include <string>

#include "css/sheet_loader.h"
#include "dom/html.h"
#include "host/js_host.h"
#include "host/script.h"
#include "host/script_binding.h"
#include "layout/layout.h"
#include "paint/records.h"

namespace vel::ui {

Result<std::unique_ptr<Ui>, FontError> Ui::create(std::array<std::vector<std::uint8_t>, 4> fonts) {
  FontSetResult set = load_font_set(std::move(fonts));
  if (!set.ok()) return fail(set.error());
  std::unique_ptr<Ui> ui(new Ui());
  ui->fonts = std::move(*set);
  ui->prelude = prelude_source();
  return ui;
}

// The engine is freed while the other fields still exist, because its host holds the address of
// this Ui.
Ui::~Ui() { drop_js_host(js); }

void Ui::load_html(std::string_view html) {
  drop_js_host(js);
  document = parse_html(html);
  folder.loaded_files.clear();
  stylesheet = load_page_stylesheet(document, folder, log);

  last_frame.reset();
  full_repaint = true;
  // These refer to nodes of the old page; a kept id could point at an unrelated node of the new
  // one.
  hover.reset();
  active.reset();
  context_target.reset();
  root_box.reset();
  drag = ScrollDrag{};
  messages.clear();

  std::size_t scripts = std::min(document.script_texts.size(), document.script_infos.size());
  if (scripts == 0) return;
  js = start_js(*this, prelude);
  if (!js) return;

  for (std::size_t i = 0; i < scripts; ++i) {
    // Copies: a script may edit the document these lists belong to.
    const ScriptInfo info = document.script_infos[i];
    if (!info.src) {
      std::string text = document.script_texts[i];
      eval_script(*js, *this, text, "page.html", info.line > 0 ? info.line - 1 : 0);
      continue;
    }
    const std::string& src = *info.src;
    PageResult path = resolve_page_path("", src);
    PageResult file = path;
    if (path.ok()) {
      // Noted before reading, so a file that cannot be read is on the list too.
      remember_loaded_file(folder, *path);
      file = read_page_file(folder, *path);
    }
    if (!file.ok()) {
      push_log(log, "[js error] <script src=\"" + src + "\">: " + file.error());
      continue;
    }
    eval_script(*js, *this, *file, src, 0);
  }
}

bool Ui::tick(double now_ms) {
  if (!js) return false;
  std::uint64_t before = document.version;
  // Until `based` is set the hook runs whatever the time; afterwards only when raf_pending is set
  // or next_due has been reached.
  if (js->based && !js->raf_pending && now_ms < js->next_due) return false;
  js->based = true;
  if (std::optional<JSValue> r =
          call_hook(*js, *this, Hook::Tick, {JS_NewFloat64(js->context, now_ms)}, "tick: ")) {
    JS_FreeValue(js->context, *r);
  }
  return document.version != before;
}

std::int32_t Ui::host_call(std::string_view name, std::string_view json) {
  if (!js) return 0;
  JSContext* ctx = js->context;
  std::string n = c_string(name);
  std::string j = c_string(json);
  std::vector<JSValue> args{JS_NewStringLen(ctx, n.data(), n.size()),
                            JS_NewStringLen(ctx, j.data(), j.size())};
  std::optional<JSValue> r = call_hook(*js, *this, Hook::Call, std::move(args), "host call: ");
  if (!r) return -1;
  std::int32_t out = -1;
  // A hook result that is not an integer counts as failed, like a throw.
  if (JS_VALUE_GET_TAG(*r) == JS_TAG_INT) out = JS_VALUE_GET_INT(*r);
  JS_FreeValue(ctx, *r);
  return out;
}

std::optional<std::string> Ui::next_message() {
  if (messages.empty()) return std::nullopt;
  std::string m = std::move(messages.front());
  messages.pop_front();
  return m;
}

void console_log(Ui* ui, int level, std::string_view text) {
  if (!ui) return;
  std::string_view prefix = level == 1 ? "[js warn] " : level == 2 ? "[js error] " : "[js] ";
  std::string line;
  line.reserve(prefix.size() + text.size());
  line += prefix;
  line += text;
  push_log(ui->log, std::move(line));
}

}  // namespace vel::ui
