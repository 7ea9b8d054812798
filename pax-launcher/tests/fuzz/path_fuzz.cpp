// Manifest paths are outside text: every path the check lets through, and its twin,
// must name a file strictly inside the game folder, and hold no control character.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "patch.h"

namespace {

bool strictly_inside(const std::filesystem::path& file, const std::filesystem::path& dir) {
  const std::filesystem::path rel = file.lexically_normal().lexically_relative(dir);
  if (rel.empty() || rel == "." || !file.has_filename()) return false;
  return *rel.begin() != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string p(reinterpret_cast<const char*>(data), size);
  if (!pax::path_allowed(p)) return 0;
  for (const unsigned char c : p)
    if (c < 0x20 || c == 0x7F) std::abort();
  const std::filesystem::path game = "/game";
  const std::filesystem::path target = pax::game_file(game, p);
  if (!strictly_inside(target, game)) std::abort();
  if (!strictly_inside(pax::twin_path(target, "paxdl"), game)) std::abort();
  return 0;
}
