/*
 * Pins the exact text that the record helpers write and accept: percent-encoded paths, the
 * launcher's URLs and the update cache as compact JSON. The cache is taken from map to text and
 * back in memory, then through a real file. Reading has no error result: text or a file that
 * cannot be used gives an empty cache, never a partial one, while a failed write is reported as
 * false.
 */
#include "records.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(EncodePathSegments, Table) {
  // Encoding works byte by byte: letters, digits, "-._~" and the slash stay, and other bytes
  // become % and two uppercase hex digits, so the three bytes of the Thai character become
  // %E0%B8%81.
  const std::pair<const char*, const char*> cases[] = {
      {"data/a.pak", "data/a.pak"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"my file.txt", "my%20file.txt"},
      {"a \xe0\xb8\x81/b", "a%20%E0%B8%81/b"},  // blank and a Thai character in one segment
      {"a\\b", "a%5Cb"},
      {"//x/", "//x/"},  // empty segments keep their separators
      {"", ""},
      {"?#%+&=:@", "%3F%23%25%2B%26%3D%3A%40"},
      {"\x01\x7f\xff", "%01%7F%FF"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(pax::encode_path_segments(in), out) << in;
}

TEST(RecordUrls, InsertedAsConfigured) {
  EXPECT_EQ(pax::launcher_info_url("https://h/patch"), "https://h/patch/launcher.json");
  // The base and the name are joined untouched, so a base ending in a slash gives two slashes and
  // the blank stays. Only file_url encodes its path.
  EXPECT_EQ(pax::launcher_build_url("https://h/patch/", "bin/a b.exe"),
            "https://h/patch//bin/a b.exe");
  EXPECT_EQ(pax::manifest_url("https://h/patch", "test"), "https://h/patch/test/manifest.json");
  EXPECT_EQ(pax::file_url("https://h/patch", "live", "d/a b.pak"),
            "https://h/patch/live/files/d/a%20b.pak");
}

TEST(UpdateCache, RoundTrip) {
  // The largest 64-bit value must survive exactly; a detour through a double or a signed integer
  // would change it.
  const pax::UpdateCache cases[] = {
      {},
      {{"a.pak", {12, 1700000000, "ab"}}},
      {{"d/\"q\"\\\n\xe0\xb8\x81.txt", {0, 0, ""}},
       {"big", {18446744073709551615u, 18446744073709551615u, "ff"}},
       {"x", {1, 2, "3"}}},
  };
  for (const auto& cache : cases) {
    const std::string text = pax::cache_text(cache);
    EXPECT_EQ(text.find_first_of(" \n"), std::string::npos) << text;
    const pax::UpdateCache back = pax::parse_cache(text);
    ASSERT_EQ(back.size(), cache.size()) << text;
    for (const auto& [k, e] : cache) {
      auto it = back.find(k);
      ASSERT_NE(it, back.end()) << k;
      EXPECT_EQ(it->second.size, e.size);
      EXPECT_EQ(it->second.mtime, e.mtime);
      EXPECT_EQ(it->second.digest, e.digest);
    }
  }
  EXPECT_EQ(pax::cache_text({{"a", {1, 2, "h"}}}), R"({"a":[1,2,"h"]})");
}

TEST(UpdateCache, LaterKeyCounts) {
  // White space around the object is accepted, and the second "a" replaces the whole first entry.
  const auto cache = pax::parse_cache(R"( {"a":[1,2,"x"], "a":[3,4,"y"]} )");
  ASSERT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.at("a").size, 3u);
  EXPECT_EQ(cache.at("a").digest, "y");
}

TEST(UpdateCache, AnyFlawEmptiesTheWholeCache) {
  const char* cases[] = {
      "",
      "[]",
      R"({"a":[1,2,"h"],"b":[1,2]})",  // a two-element value anywhere
      R"({"a":[1,2,"h","x"]})",
      R"({"a":[-1,2,"h"]})",
      R"({"a":[1.0,2,"h"]})",
      R"({"a":[1,2,3]})",
      R"({"a":["1",2,"h"]})",
      R"({"a":{"0":1}})",
      R"({"a":[1,2,"h"]} x)",
      R"({"a":[1,2,"h"],})",
      "{\"a\":[1,2,\"\xff\"]}",
      R"({"a":[1,2,"h"])",
      "null",
  };
  for (const char* text : cases) EXPECT_TRUE(pax::parse_cache(text).empty()) << text;
}

TEST(UpdateCache, FileReadAndWrite) {
  const fs::path dir = fs::temp_directory_path() / ("pax-records-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / ".state.json";
  EXPECT_TRUE(pax::read_cache(file).empty());  // missing
  EXPECT_TRUE(pax::read_cache(dir).empty());   // a folder
  // Opening a fifo for reading blocks until a writer appears. The alarm ends the process after 20
  // seconds, so a blocking read_cache cannot hang the run.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  ::alarm(20);
  EXPECT_TRUE(pax::read_cache(dir / "fifo").empty());  // would wait for a writer
  ::alarm(0);
  const pax::UpdateCache cache{{"a/b", {5, 6, "cd"}}};
  ASSERT_TRUE(pax::write_cache(file, cache));
  const auto back = pax::read_cache(file);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back.at("a/b").digest, "cd");
  { std::ofstream(file, std::ios::trunc) << R"({"a/b":[5,6]})"; }
  EXPECT_TRUE(pax::read_cache(file).empty());
  // write_cache does not create the parent folder; it returns false.
  EXPECT_FALSE(pax::write_cache(dir / "missing" / ".state.json", cache));
  fs::remove_all(dir);
}

}  // namespace
