// The login file's name rule on any bytes: the name is UTF-8, holds no line break and
// no blank at its ends, and the file written from it reads back the same name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "unicode.h"
#include "window.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const std::string name = pax::login_name(content);
  if (!vel::ui::is_valid_utf8(name) || name.find('\n') != std::string::npos) std::abort();
  if (vel::ui::trim_white_space(name) != name) std::abort();
  if (pax::login_name(pax::login_text("server", name)) != name) std::abort();
  return 0;
}
