/*
 * Prints the positions at which the Thai segmenter breaks a text, using the default words or a
 * list read from a file.
 */
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "probe.h"
#include "text/text.h"
#include "unicode.h"

namespace probe {

// thai [--words FILE] TEXT
int cmd_thai(Args args) {
  std::optional<std::string> words_file;
  std::optional<std::string_view> text;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--words" && i + 1 < args.size())
      words_file = std::string(args[++i]);
    else if (!text)
      text = args[i];
    else
      return fail("usage: velui-probe thai [--words FILE] TEXT");
  }
  if (!text) return fail("usage: velui-probe thai [--words FILE] TEXT");
  const std::u32string run = vel::ui::decode_utf8(*text);
  if (run.empty()) return fail("empty text");
  // Every character must lie in the block, so even a blank between two Thai words is refused.
  for (char32_t c : run)
    if (c < 0x0E00 || c > 0x0E7F) return fail("text holds a character outside the Thai block");

  // `custom` is built from a view of `list`, so `list` is declared first and destroyed last.
  std::string list;
  std::optional<vel::ui::WordSet> custom;
  if (words_file) {
    std::ifstream in(*words_file, std::ios::binary);
    if (!in) return fail("cannot read " + *words_file);
    list.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    custom.emplace(std::string_view(list));
  }
  const auto breaks = custom ? vel::ui::segment_thai(run, *custom) : vel::ui::segment_thai(run);
  // Breaks 3 and 6 print as "3 6"; no breaks print an empty line.
  std::string line;
  for (std::size_t b : breaks) {
    if (!line.empty()) line += ' ';
    line += std::to_string(b);
  }
  std::printf("%s\n", line.c_str());
  return 0;
}

}  // namespace probe
