// Shared helpers of the page host tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "font/builtin_fonts.h"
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

}  // namespace vel::ui::test
