// Local side of the update run: path check, twins, atomic writes and the local check.
#include "patch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "error_of.h"
#include "loopback_server.h"
#include "sha.h"

namespace fs = std::filesystem;

#include "temp_dir.h"

namespace {

// The view doesn't own its bytes. A temporary string is fine as an argument within one call, but
// storing the view would leave it dangling.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

using paxtest::error_of;
using paxtest::TempDir;

void write(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// Names are relative to `dir` and sorted, because a directory is walked in no fixed order. Folders
// are left out, and a missing `dir` gives an empty list.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (!e.is_directory()) out.push_back(fs::relative(e.path(), dir).string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(PathCheck, Table) {
  using namespace std::string_literals;
  // Both slashes separate, so "\\share\\x" is refused as absolute and "a\\" as a folder. Two dots
  // in a row are refused anywhere, even inside a name. A single dot is fine along the way, as in
  // "a/./b", but not at the end. Control characters stop at U+009F, so the no-break space U+00A0
  // passes. The rows with a NUL need the s suffix, since a plain literal would be cut off there.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"a.txt", true},
      {"data/maps/level1.pak", true},
      {"./a.txt", true},
      {"a/./b", true},
      {"sub\\file.bin", true},
      {"ข้อมูล/ชื่อ ไฟล์.dat", true},
      {".hidden", true},
      {"a.b.c", true},
      {"", false},
      {"..", false},
      {"../a", false},
      {"a/../b", false},
      {"a..b", false},  // a doubled dot inside a name
      {"name..txt", false},
      {"/etc/passwd", false},
      {"\\share\\x", false},
      {"C:/x", false},
      {"a:b", false},
      {".", false},
      {"./.", false},
      {"./", false},
      {"a/", false},  // names a folder
      {"a/.", false},
      {"a\\", false},
      {"//", false},
      // The OS call would end the name at a NUL and write a shorter one.
      {"evil.txt\0.bak"s, false},
      {"\0"s, false},
      {"a\x01b", false},
      {"line\nbreak", false},
      {"tab\there", false},
      {"a\x1f", false},
      {"del\x7f", false},
      {"c1\u0085ctl", false},
      {"c1\u009f", false},
      {"nbsp\u00a0ok", true},
  };
  for (const auto& [p, ok] : cases) EXPECT_EQ(pax::path_allowed(p), ok) << "'" << p << "'";
}

TEST(TwinPath, Table) {
  // The extension is what follows the last dot of the file name, so "a.b.c" becomes "a.b.paxdl". A
  // leading dot starts a name and not an extension, and a dot in a folder name doesn't count:
  // "dir.d/file" just gets the extension added.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"data/a.pak", "paxdl", "data/a.paxdl"},
      {"data/readme", "paxdl", "data/readme.paxdl"},
      {"a.b.c", "paxdl", "a.b.paxdl"},
      {".hidden", "paxdl", ".hidden.paxdl"},
      {"dir.d/file", "paxdl", "dir.d/file.paxdl"},
      {"name.", "paxdl", "name.paxdl"},
      {"/opt/app/Tavrin.exe", "old", "/opt/app/Tavrin.old"},
      {"/opt/app/Tavrin.exe", "new", "/opt/app/Tavrin.new"},
      {"/opt/app/pax-launcher", "old", "/opt/app/pax-launcher.old"},
      {"/opt/app/pax-launcher", "new", "/opt/app/pax-launcher.new"},
  };
  for (const auto& [target, ext, twin] : cases)
    EXPECT_EQ(pax::twin_path(target, ext).string(), twin) << target;
}

TEST(GameFile, BackslashIsASeparatorLocally) {
  // The backslash is turned into a slash before joining. Otherwise it would be part of a file name
  // on this platform.
  EXPECT_EQ(pax::game_file("/g", "a\\b/c.txt"), fs::path("/g/a/b/c.txt"));
  EXPECT_EQ(pax::game_file("", "a.txt"), fs::path("a.txt"));
}

TEST(FileSha256, ReadableFilesOnly) {
  TempDir tmp;
  write(tmp.path() / "f", "abc");
  // This is the well-known SHA-256 test value for "abc", in lower-case hexadecimal.
  EXPECT_EQ(pax::file_sha256(tmp.path() / "f"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(pax::file_sha256(tmp.path()), std::nullopt);
  EXPECT_EQ(pax::file_sha256(tmp.path() / "missing"), std::nullopt);
  // Opening a FIFO for reading waits for a writer that never comes.
  ASSERT_EQ(::mkfifo((tmp.path() / "fifo").c_str(), 0644), 0);
  ::alarm(20);
  // If the call did block, the alarm would end the test program after 20 seconds instead of
  // leaving it hanging.
  EXPECT_EQ(pax::file_sha256(tmp.path() / "fifo"), std::nullopt);
  EXPECT_EQ(pax::file_sha256("/dev/zero"), std::nullopt);  // endless, and not a file
  ::alarm(0);
}

TEST(WriteAtomic, CreatesFoldersAndLeavesNoTwin) {
  TempDir tmp;
  const fs::path target = tmp.path() / "game/a/b/c.pak";
  // The first write has to make game, a and b. The second finds the folders and an existing file,
  // which it must replace. A twin left by either would appear in the listing.
  EXPECT_EQ(error_of(pax::write_atomic(target, bytes_of("one"), tmp.path())), "");
  EXPECT_EQ(error_of(pax::write_atomic(target, bytes_of("two"), tmp.path())), "");
  EXPECT_EQ(pax::testing::slurp(target), "two");
  EXPECT_EQ(listing(tmp.path()), std::vector<std::string>{"game/a/b/c.pak"});
}

TEST(WriteAtomic, ATargetWithTheTwinExtensionIsNotWrittenInPlace) {
  TempDir tmp;
  // The usual twin of this target is the target itself: replacing the extension of a.paxdl gives
  // a.paxdl again. Writing there would destroy the old content before the new one is complete.
  const fs::path target = tmp.path() / "d/a.paxdl";
  write(target, "good");
  // A second name of the old file shows whether it was truncated in place.
  fs::create_hard_link(target, tmp.path() / "d/old-link");
  EXPECT_EQ(error_of(pax::write_atomic(target, bytes_of("new"), tmp.path())), "");
  EXPECT_EQ(pax::testing::slurp(target), "new");
  // A rename puts a new file under the name and leaves the old one to its other link, so "good"
  // must still be readable here.
  EXPECT_EQ(pax::testing::slurp(tmp.path() / "d/old-link"), "good");
  EXPECT_EQ(listing(tmp.path()), (std::vector<std::string>{"d/a.paxdl", "d/old-link"}));
}

TEST(WriteAtomic, FailureTexts) {
  TempDir tmp;
  // The parent is a file: the folder error has no prefix of its own.
  write(tmp.path() / "plain", "x");
  EXPECT_EQ(error_of(pax::write_atomic(tmp.path() / "plain/sub/f.bin", bytes_of("x"), tmp.path())),
            "Not a directory (os error 20)");
  // The twin's place is taken by a folder: the write fails.
  fs::create_directories(tmp.path() / "w/f.paxdl");
  // The twin of f.bin is f.paxdl, which is a folder here, so the failure comes before the target
  // is touched.
  EXPECT_EQ(error_of(pax::write_atomic(tmp.path() / "w/f.bin", bytes_of("x"), tmp.path())),
            "เขียนไฟล์ไม่ได้: Is a directory (os error 21)");
  // The target is a non-empty folder: the rename fails and the complete twin stays.
  write(tmp.path() / "r/f.bin/inside", "x");
  EXPECT_EQ(error_of(pax::write_atomic(tmp.path() / "r/f.bin", bytes_of("body"), tmp.path())),
            "แทนไฟล์ไม่ได้ (เกมเปิดค้างอยู่ไหม?): Is a directory (os error 21)");
  // The bytes were complete before the rename was tried, so they are still found under the twin's
  // name.
  EXPECT_EQ(pax::testing::slurp(tmp.path() / "r/f.paxdl"), "body");
}

TEST(WriteAtomic, NoWriteLeavesTheRootThroughALink) {
  // None of these trees has a loop of links. This is simply the error with which a folder link
  // leading out of the root is refused.
  const std::string escaped = "เขียนไฟล์ไม่ได้: Too many levels of symbolic links (os error 40)";
  struct Case {
    const char* name;
    // Prepares the links for one row. It runs after both folders and the victim file exist, since
    // a hard link needs an existing file.
    std::function<void(const fs::path& root, const fs::path& out)> setup;
    const char* target;  // below the root
    std::string error;   // empty: written
    const char* lands;   // where the bytes end up, below the root (when written)
  };
  // Links at the file itself and links among its folders are treated differently. A link at the
  // twin or the target is replaced, and the write succeeds. A folder link is followed as long as
  // it stays below the root, as from "y/sub" to "x/real", and refused once it leads out, even when
  // further folders would have to be made beyond it.
  const std::vector<Case> cases = {
      {"link at the twin",
       [](auto& root, auto& out) { fs::create_symlink(out / "victim", root / "f.paxdl"); }, "f.bin",
       "", "f.bin"},
      {"hard link at the twin",
       [](auto& root, auto& out) { fs::create_hard_link(out / "victim", root / "f.paxdl"); },
       "f.bin", "", "f.bin"},
      {"link at the target",
       [](auto& root, auto& out) { fs::create_symlink(out / "victim", root / "f.bin"); }, "f.bin",
       "", "f.bin"},
      {"hard link at the target",
       [](auto& root, auto& out) { fs::create_hard_link(out / "victim", root / "f.bin"); }, "f.bin",
       "", "f.bin"},
      {"relative folder link out",
       [](auto& root, auto&) { fs::create_directory_symlink("../out", root / "sub"); }, "sub/g.bin",
       escaped, nullptr},
      {"absolute folder link out, folders to make beyond it",
       [](auto& root, auto& out) { fs::create_directory_symlink(out, root / "sub"); },
       "sub/new/deeper/g.bin", escaped, nullptr},
      {"folder link out deeper down",
       [](auto& root, auto& out) {
         fs::create_directories(root / "a/b");
         fs::create_directory_symlink(out, root / "a/b/c");
       },
       "a/b/c/g.bin", escaped, nullptr},
      {"dangling folder link out",
       [](auto& root, auto& out) { fs::create_directory_symlink(out / "none", root / "sub"); },
       "sub/g.bin", "No such file or directory (os error 2)", nullptr},
      {"relative folder link inside",
       [](auto& root, auto&) {
         fs::create_directories(root / "real");
         fs::create_directory_symlink("real", root / "sub");
       },
       "sub/g.bin", "", "real/g.bin"},
      {"absolute folder link inside, through another folder",
       [](auto& root, auto&) {
         fs::create_directories(root / "x/real");
         fs::create_directories(root / "y");
         fs::create_directory_symlink(root / "x/real", root / "y/sub");
       },
       "y/sub/g.bin", "", "x/real/g.bin"},
  };
  for (const auto& c : cases) {
    // Each row gets a new tree, so links and files from one row can't affect the next.
    TempDir tmp;
    // The two folders lie side by side, which is what makes the relative link "../out" lead from
    // the root to the outside folder.
    const fs::path root = tmp.path() / "game";
    const fs::path out = tmp.path() / "out";
    fs::create_directories(root);
    fs::create_directories(out);
    write(out / "victim", "outside");
    c.setup(root, out);
    // The third argument is the root that the write must not leave. Everything created outside it
    // would show up in the listing of `out` below.
    EXPECT_EQ(error_of(pax::write_atomic(root / c.target, bytes_of("new"), root)), c.error)
        << c.name;
    // Outside the root nothing changed.
    EXPECT_EQ(listing(out), std::vector<std::string>{"victim"}) << c.name;
    // The listing can't show changed content, so the victim is read as well. A write through a
    // hard link would alter it without adding a name.
    EXPECT_EQ(pax::testing::slurp(out / "victim"), "outside") << c.name;
    if (c.lands) {
      // symlink_status looks at the name itself and not at what it points to, so a link still
      // standing at the target would fail here.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root / c.lands))) << c.name;
      EXPECT_EQ(pax::testing::slurp(root / c.lands), "new") << c.name;
      EXPECT_FALSE(fs::exists(fs::symlink_status(root / "f.paxdl"))) << c.name;
    }
  }
}

// Sets a file's modification time to `sec` seconds.
void set_mtime(const fs::path& p, long sec) {
  // Access and modification time both get the same value.
  struct utimbuf t {
    sec, sec
  };
  // ASSERT only leaves this helper and not the calling test, and it requires a function that
  // returns void.
  ASSERT_EQ(::utime(p.c_str(), &t), 0);
}

TEST(LocalCheck, CacheSizesAndDigests) {
  TempDir tmp;
  const fs::path game = tmp.path();
  const std::string good = "current content";
  const std::string h_good = vel::digest_hex(vel::sha256(good));
  write(game / "current.txt", good);
  // All three long texts have 15 bytes, so for those files the size can't decide and the cache or
  // the digest has to.
  write(game / "cached.txt", "EDITED IN PLACE");  // same length as `good`
  write(game / "short.txt", "abc");
  write(game / "stale.txt", "old old old old");
  // The time must equal the one in the cache entry below. Together with the matching size, that
  // makes the check accept the stored digest without reading the file.
  set_mtime(game / "cached.txt", 1'700'000'000);

  pax::UpdateCache cache;
  cache["cached.txt"] = {15, 1'700'000'000, h_good};
  cache["missing.txt"] = {pax::UNKNOWN_SIZE, 0, h_good};
  const std::vector<pax::FileEntry> files = {
      {"current.txt", 15, h_good},    // hashed, equal
      {"cached.txt", 15, h_good},     // cache hit: the edit is not seen
      {"short.txt", 15, h_good},      // size differs: never hashed
      {"stale.txt", 15, h_good},      // hashed, different
      {"missing.txt", 15, h_good},    // absent, whatever the cache says
      {"upper.txt", 15, "BA7816BF"},  // absent too
  };
  // The file is created after the list but before the check, so it is present when the check runs.
  // Its 15 bytes match the listed size, so it is hashed, and it is fetched because its digest
  // isn't the listed one.
  write(game / "upper.txt", good);
  const auto check = pax::check_local_files(game, files, cache);
  ASSERT_FALSE(check.refused);
  std::vector<std::string> fetch;
  for (const auto& e : check.fetch) fetch.push_back(e.p);
  // Files to fetch keep the order of the manifest. The two that are up to date, one by hash and
  // one by cache, are missing from the list.
  EXPECT_EQ(fetch,
            (std::vector<std::string>{"short.txt", "stale.txt", "missing.txt", "upper.txt"}));
  // The check also fills the cache it is given: a hashed file gets an entry with its size, time
  // and digest for later runs.
  EXPECT_EQ(cache.at("current.txt").digest, h_good);
  EXPECT_EQ(cache.at("current.txt").size, 15u);
  EXPECT_GT(cache.at("current.txt").mtime, 0u);
  // A file of the wrong size is fetched without being hashed, so there is no digest to store.
  EXPECT_EQ(cache.count("short.txt"), 0u);
  // The digest stored is the one found on disk, even where it differs from the manifest.
  EXPECT_EQ(cache.at("stale.txt").digest,
            vel::digest_hex(vel::sha256(std::string("old old old old"))));
  EXPECT_EQ(cache.at("upper.txt").digest, h_good);
  EXPECT_EQ(cache.at("missing.txt").size, pax::UNKNOWN_SIZE);  // untouched
}

TEST(LocalCheck, RefusedPathStopsTheCheck) {
  TempDir tmp;
  pax::UpdateCache cache;
  // The bad path is in the middle: "b/../../c" goes one level down and two up, which ends outside
  // the folder.
  const std::vector<pax::FileEntry> files = {
      {"a.txt", 1, "x"}, {"b/../../c", 1, "x"}, {"d.txt", 1, "x"}};
  const auto check = pax::check_local_files(tmp.path(), files, cache);
  // The result holds the refused path exactly as the manifest spelled it.
  EXPECT_EQ(check.refused, "b/../../c");
}

}  // namespace
