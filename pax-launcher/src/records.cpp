/*
 * Decodes the patch server's JSON into records, builds the URLs used for fetching, and keeps the
 * local cache as JSON text. The parsers drive one json::Reader with callbacks that fill fields in
 * place, then have it confirm that the document has ended. A bad server document comes back as an
 * error, while a bad cache comes back empty. The cache's reader and writer must agree on the order
 * size, time, digest.
 */
#include "records.h"

#include <cerrno>
#include <new>
#include <utility>

#include "json.h"
#include "os_error.h"

namespace pax {
namespace {

// A name's place in its table is the field number the callbacks switch on, so reordering a table
// means renumbering its cases, and adding a name also changes the count passed to read_struct.
constexpr const char* INFO_FIELDS[] = {"sha256", "file"};
constexpr const char* MANIFEST_FIELDS[] = {"version", "server", "files"};
constexpr const char* ENTRY_FIELDS[] = {"p", "s", "h"};

bool read_entry(json::Reader& r, FileEntry& e) {
  return r.read_struct("FileEntry", ENTRY_FIELDS, 3, [&](int field) {
    switch (field) {
      case 0:
        return r.read_string(e.p);
      case 1:
        return r.read_u64(e.s);
      default:
        return r.read_string(e.h);
    }
  });
}

// The end check runs only after the fields were read, and both failures report through r.error().
// Callers pass moved values, so T is the plain record type; an lvalue would deduce a reference.
template <class T>
vel::Result<T> finish(json::Reader& r, bool ok, T&& value) {
  if (ok && r.finish()) return std::forward<T>(value);
  return vel::fail(r.error());
}

}  // namespace

vel::Result<LauncherInfo> parse_launcher_info(std::string_view json) {
  json::Reader r(json);
  LauncherInfo info;
  const bool ok = r.read_struct("LauncherInfo", INFO_FIELDS, 2, [&](int field) {
    return r.read_string(field == 0 ? info.sha256 : info.file);
  });
  return finish(r, ok, std::move(info));
}

vel::Result<Manifest> parse_manifest(std::string_view json) {
  json::Reader r(json);
  Manifest m;
  const bool ok = r.read_struct("Manifest", MANIFEST_FIELDS, 3, [&](int field) {
    switch (field) {
      case 0:
        return r.read_string(m.version);
      case 1:
        return r.read_string(m.server);
      default:
        return r.read_seq("a sequence", [&] {
          // Filled inside the vector. A failure can leave this entry half read, but finish() then
          // returns the error and the whole manifest is dropped.
          FileEntry& e = m.files.emplace_back();
          return read_entry(r, e);
        });
    }
  });
  return finish(r, ok, std::move(m));
}

std::string launcher_info_url(std::string_view base) {
  std::string url(base);
  url += "/launcher.json";
  return url;
}

std::string launcher_build_url(std::string_view base, std::string_view file) {
  std::string url(base);
  url += '/';
  url += file;
  return url;
}

std::string manifest_url(std::string_view base, std::string_view channel) {
  std::string url(base);
  url += '/';
  url += channel;
  url += "/manifest.json";
  return url;
}

// Only `p` is encoded: base "B", channel "test" and p "a b/c" give "B/test/files/a%20b/c".
std::string file_url(std::string_view base, std::string_view channel, std::string_view p) {
  std::string url(base);
  url += '/';
  url += channel;
  url += "/files/";
  url += encode_path_segments(p);
  return url;
}

std::string encode_path_segments(std::string_view path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  // Segments are encoded one by one and joined with "/": byte by byte, "/" stays.
  for (const char ch : path) {
    // Plain char may be signed, and a byte from 0x80 up would then index `hex` below its start. As
    // unsigned, 0xE0 splits into 14 and 0 and becomes "%E0".
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

UpdateCache parse_cache(std::string_view text) {
  json::Reader r(text);
  UpdateCache cache;
  const bool ok = r.read_map("a map", [&](std::string key) {
    CacheEntry e;
    // Counts the elements begun, so a fourth one reaches the default case and fails, while a short
    // array such as [5,7] leaves 2 here and fails the length check below.
    int i = 0;
    const bool got = r.read_seq("a tuple of size 3", [&] {
      switch (i++) {
        case 0:
          return r.read_u64(e.size);
        case 1:
          return r.read_u64(e.mtime);
        case 2:
          return r.read_string(e.digest);
        default:
          return r.fail_custom("trailing characters");
      }
    });
    if (!got) return false;
    if (i != 3) return r.fail_custom("invalid length");
    cache.insert_or_assign(std::move(key), std::move(e));
    return true;
  });
  // Entries read before the fault are thrown away too, so a damaged cache is not used in part.
  if (!ok || !r.finish()) return {};
  return cache;
}

std::string cache_text(const UpdateCache& cache) {
  std::string out = "{";
  bool first = true;
  for (const auto& [path, e] : cache) {
    if (!first) out += ',';
    first = false;
    json::append_string(out, path);
    out += ":[";
    out += std::to_string(e.size);
    out += ',';
    out += std::to_string(e.mtime);
    out += ',';
    json::append_string(out, e.digest);
    out += ']';
  }
  out += '}';
  return out;
}

UpdateCache read_cache(const std::filesystem::path& file) {
  // A cache that cannot be held in memory is no better than a broken one.
  try {
    const auto bytes = os::read_file(file);
    if (!bytes) return {};
    const auto& b = *bytes;
    return parse_cache({reinterpret_cast<const char*>(b.data()), b.size()});
  } catch (const std::bad_alloc&) {
    return {};
  }
}

vel::Status write_cache(const std::filesystem::path& file, const UpdateCache& cache) {
  std::string text;
  // The text is complete before the disk is touched, so running out of memory here leaves the old
  // cache as it was.
  try {
    text = cache_text(cache);
  } catch (const std::bad_alloc&) {
    return vel::fail(vel::os_error_text(ENOMEM));
  }
  const auto folder = os::Folder::open_root(file.parent_path(), false);
  if (!folder) return vel::fail(folder.error());
  // Through a twin: a run killed while writing keeps the previous cache whole.
  const std::filesystem::path name = file.filename();
  // ".state.json" gets the twin ".state.paxdl". A name that already ends in ".paxdl" would be its
  // own twin, so the suffix is added once more.
  std::filesystem::path twin = name;
  twin.replace_extension(".paxdl");
  if (twin == name) twin += ".paxdl";
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size());
  // The rename must wait for a successful write, or an incomplete twin could replace a good cache.
  if (const auto wrote = folder->write_new_file(twin, bytes); !wrote) return wrote;
  return folder->rename(twin, name);
}

}  // namespace pax
