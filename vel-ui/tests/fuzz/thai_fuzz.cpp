// Segmenting any run of Thai-block characters gives sorted interior breaks that
// never split a cluster.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "text/text.h"

// Maps each byte to one character from U+0E00 to U+0E7F, dropping its top bit, then checks each
// break against the characters on both sides of it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u32string run;
  for (std::size_t i = 0; i < size; ++i) run += static_cast<char32_t>(0x0E00 + (data[i] & 0x7F));
  if (run.empty()) return 0;
  const auto breaks = vel::ui::segment_thai(run);
  std::size_t last = 0;
  for (std::size_t b : breaks) {
    // last starts at 0, so breaks must rise strictly and can be neither 0 nor the end. That also
    // keeps run[b - 1] and run[b] in range.
    if (b <= last || b >= run.size()) std::abort();
    const char32_t c = run[b], before = run[b - 1];
    // These characters belong to what precedes them, so no piece may start with one; U+0E40 to
    // U+0E44 belong to what follows, so no piece may end with one.
    const bool following =
        (c >= 0x0E30 && c <= 0x0E3A) || (c >= 0x0E45 && c <= 0x0E4E) || c == 0x0E2F;
    if (following || (before >= 0x0E40 && before <= 0x0E44)) std::abort();
    last = b;
  }
  return 0;
}
