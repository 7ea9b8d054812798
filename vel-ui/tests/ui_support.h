// Shared helpers of the page host tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "font/builtin_fonts.h"
#include "host/script.h"
#include "host/ui.h"

namespace vel::ui::test {

inline std::unique_ptr<Ui> make_ui() {
  auto r = Ui::create(builtin_font_files());
  if (!r) std::abort();
  return std::move(*r);
}

inline std::unique_ptr<Ui> load(std::string_view html) {
  auto ui = make_ui();
  ui->load_html(html);
  return ui;
}

inline std::vector<std::string> log_of(const Ui& ui) {
  return {ui.log.lines.begin(), ui.log.lines.end()};
}

// The whole log as one text, for error messages.
inline std::string joined_log(const Ui& ui) {
  std::string out;
  for (const std::string& l : ui.log.lines) out += l + "\n--\n";
  return out;
}

// The page's script value as text, or "error: " and what was thrown.
inline std::string eval(Ui& ui, std::string_view js) {
  Result<std::string> r = eval_to_text(ui, js);
  return r ? *r : "error: " + r.error();
}

}  // namespace vel::ui::test
