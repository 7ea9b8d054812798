// The patch server's documents and the cache file through the strict reader: no
// crash, hang or stack overflow; an accepted manifest or cache survives a
// write-and-read round trip; every refusal carries a place when it has a text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json.h"
#include "records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto info = pax::parse_launcher_info(text);
  if (!info && info.error().find(" at line ") == std::string::npos) std::abort();

  const auto manifest = pax::parse_manifest(text);
  if (manifest) {
    // Rebuild it in array form and read it back.
    pax::json::Array files;
    for (const auto& f : manifest->files) files.push_back(pax::json::Array{f.p, f.s, f.h});
    const std::string again =
        pax::json::write(pax::json::Array{manifest->version, manifest->server, std::move(files)});
    const auto back = pax::parse_manifest(again);
    if (!back || back->files.size() != manifest->files.size()) std::abort();
    for (std::size_t i = 0; i < back->files.size(); ++i) {
      const auto &a = back->files[i], &b = manifest->files[i];
      if (a.p != b.p || a.s != b.s || a.h != b.h) std::abort();
    }
  } else if (manifest.error().find(" at line ") == std::string::npos) {
    std::abort();
  }

  const auto cache = pax::parse_cache(text);
  const auto cache_back = pax::parse_cache(pax::cache_text(cache));
  if (cache_back.size() != cache.size()) std::abort();
  for (const auto& [k, e] : cache) {
    const auto it = cache_back.find(k);
    if (it == cache_back.end() || it->second.size != e.size || it->second.mtime != e.mtime ||
        it->second.digest != e.digest)
      std::abort();
  }

  // The skipping reader alone, as an unknown key's value.
  pax::json::Reader r(text);
  if (r.skip_value()) r.finish();
  (void)r.error();
  return 0;
}
