// The patch server's records, their URLs, and the local cache `.state.json`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/os.h"

namespace pax {

// launcher.json: the current launcher build.
struct LauncherInfo {
  std::string sha256;  // digest text of the build
  std::string file;    // its place under the base URL (URL only, never a local name)
};

// One game file of a manifest.
struct FileEntry {
  std::string p;        // path under the game folder, "/"-separated, as the server spells it
  std::uint64_t s = 0;  // size in bytes
  std::string h;        // digest text
};

// manifest.json of one channel.
struct Manifest {
  std::string version;
  std::string server;
  std::vector<FileEntry> files;  // checked and fetched in this order
};

// Decode a whole document, in object or array form. The error is the reader's own
// text with its position; callers wrap it ("Failed to read JSON: {}").
vel::Result<LauncherInfo> parse_launcher_info(std::string_view json);
vel::Result<Manifest> parse_manifest(std::string_view json);

// URLs under the base URL; `base` and `channel` go in as configured.
std::string launcher_info_url(std::string_view base);  // {base}/launcher.json
std::string launcher_build_url(std::string_view base, std::string_view file);  // {base}/{file}
std::string manifest_url(std::string_view base,
                         std::string_view channel);  // {base}/{channel}/manifest.json
std::string file_url(std::string_view base, std::string_view channel,
                     std::string_view p);  // .../files/{encoded p}

// Percent-encodes every byte of each "/"-separated segment except ASCII letters,
// digits and "-._~" (upper-case hex); the "/" separators stay as they are.
std::string encode_path_segments(std::string_view path);

// What the cache remembers of one checked or installed file.
struct CacheEntry {
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;  // whole seconds since 1970, 0 when unknown
  std::string digest;       // digest text
};
// Keyed by the manifest path exactly as the manifest spells it.
using UpdateCache = std::unordered_map<std::string, CacheEntry>;

// The cache from the text of `.state.json`: empty when the text is not exactly
// an object of [size, time, "digest"] arrays. A repeated key: the later one counts.
UpdateCache parse_cache(std::string_view text);
// Compact text of the cache, entries in map order.
std::string cache_text(const UpdateCache& cache);
// Reads `file` whole; empty on any failure.
UpdateCache read_cache(const std::filesystem::path& file);
// Rewrites `file` whole through a twin beside it, which replaces whatever is at
// `file` (a link there is not followed). The folder must exist.
vel::Status write_cache(const std::filesystem::path& file, const UpdateCache& cache);

}  // namespace pax
