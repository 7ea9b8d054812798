// Sanitising any bytes gives valid UTF-8 that sanitising leaves unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "unicode.h"

// Holds sanitize_utf8 against its own second pass and against decoding followed by encoding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string clean = vel::ui::sanitize_utf8(in);
  if (!vel::ui::is_valid_utf8(clean) || vel::ui::sanitize_utf8(clean) != clean) std::abort();
  // Both routes must replace bad bytes in the same way, or they would disagree about the same
  // text.
  if (vel::ui::encode_utf8(vel::ui::decode_utf8(in)) != clean) std::abort();
  (void)vel::ui::trim_white_space(in);
  return 0;
}
