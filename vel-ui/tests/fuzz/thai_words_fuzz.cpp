// Any bytes read as a word list: every trimmed line is found, its shorter
// byte prefixes only when they are lines themselves, and segmenting the list's
// own Thai characters against it gives sorted interior breaks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "text/text.h"
#include "unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view list(reinterpret_cast<const char*>(data), size);
  const vel::ui::WordSet words(list);
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find('\n', start);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view line = vel::ui::trim_white_space(list.substr(start, end - start));
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  const std::unordered_set<std::string_view> plain(lines.begin(), lines.end());
  if (words.size() != plain.size()) std::abort();
  for (std::string_view line : lines) {
    if (!words.contains(line)) std::abort();
    // Prefixes cut anywhere, inside a character too: found only when listed.
    for (std::size_t k = line.size() > 64 ? line.size() - 64 : 0; k < line.size(); ++k)
      if (words.contains(line.substr(0, k)) != plain.contains(line.substr(0, k))) std::abort();
  }
  std::u32string run;
  for (char32_t c : vel::ui::decode_utf8(list))
    if (c >= 0x0E00 && c <= 0x0E7F) run += c;
  if (run.empty()) return 0;
  std::size_t last = 0;
  for (std::size_t b : vel::ui::segment_thai(run, words)) {
    if (b <= last || b >= run.size()) std::abort();
    last = b;
  }
  return 0;
}
