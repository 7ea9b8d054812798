// launcher.cfg is outside text: any bytes give a value that is the default or a
// trimmed part of one line.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "main.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text =
      pax::settings_text(std::string(reinterpret_cast<const char*>(data), size));
  for (const char* key : {"base ", "channel "}) {
    const std::string value = pax::config_value(text, key, "fallback");
    if (value != "fallback" && (value.empty() || text.find(value) == std::string::npos))
      std::abort();
    if (value.find('\n') != std::string::npos) std::abort();
  }
  return 0;
}
