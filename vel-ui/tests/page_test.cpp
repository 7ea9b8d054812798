/*
 * Checks how a page's file references become relative paths and how those files are read from the
 * page folder. Resolution is pure text work and is tested from a table; reading runs against a
 * temporary tree in which a page folder and a secret folder lie side by side, so links and dot
 * segments have a real target outside. Results and error texts are compared as strings. The last
 * tests cover the record of loaded files and the capped log.
 */
#include "page/page.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>

namespace vel::ui {
namespace {

namespace fs = std::filesystem;

TEST(PagePath, Resolution) {
  struct Case {
    std::string_view base, reference, expected;
  };
  // These strings back the string_views in the table and must outlive it.
  const std::string outside(ERR_OUTSIDE_FOLDER);
  const std::string empty(ERR_EMPTY_PATH);
  // A ".." segment is refused even if the path would stay inside, as in css/../a.css, while names
  // such as a..b.css and ... pass. The query and fragment are cut before the test for emptiness,
  // so ?v=3 counts as empty. A base does not rescue an empty reference.
  const Case cases[] = {
      {"", "a.css", "a.css"},
      {"", "./css//a.css", "css/a.css"},
      {"", "css\\a.css", "css/a.css"},
      {"", "a.css?v=3#top", "a.css"},
      {"", "a.css#x?y", "a.css"},
      {"", "  \t a.css \u00a0\n", "a.css"},
      {"", "img/\u0e01.png", "img/\u0e01.png"},
      {"styles/themes", "dark.css", "styles/themes/dark.css"},
      {"styles\\./themes/", "./dark.css", "styles/themes/dark.css"},
      {"", "a/./b/", "a/b"},
      {"", "?v=3", empty},
      {"", "#top", empty},
      {"", "./", empty},
      {"", "", empty},
      {"", " \u3000 ", empty},
      {"css", ".//.", empty},
      {"", "css/../a.css", outside},
      {"", "../a.css", outside},
      {"", "a/..", outside},
      {"", "C:/x.css", outside},
      {"", "c:x.css", outside},
      {"", "https://host/x.css", outside},
      {"", "a:b", outside},
      {"", "/etc/passwd", outside},
      {"", "\\\\server\\share", outside},
      {"", " /a.css", outside},
      {"", "..\\a.css", outside},
      {"", "a\x01.css", outside},
      {"", "a\x7f.css", outside},
      {"", std::string_view("a\0b.css", 7), outside},
      {"", "a\u0085b.css", outside},
      {"x", "a..b.css", "x/a..b.css"},
      {"", "...", "..."},
  };
  for (const Case& c : cases) {
    const PageResult r = resolve_page_path(c.base, c.reference);
    const std::string got = r.ok() ? *r : r.error();
    EXPECT_EQ(got, c.expected) << "base '" << c.base << "' reference '" << c.reference << "'";
    if (r.ok()) {
      EXPECT_EQ(r->find('\\'), std::string::npos);
    }
  }
}

class PageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // A random number and the process id keep test processes running at the same time out of each
    // other's trees.
    root_ = fs::temp_directory_path() /
            ("vel-page-test-" + std::to_string(rd()) + std::to_string(::getpid()));
    fs::create_directories(root_ / "page" / "css");
    fs::create_directories(root_ / "secret");
    folder_.base_dir = root_ / "page";
  }
  void TearDown() override { fs::remove_all(root_); }

  // Paths count from root_, not from the page folder, so that a test can also place files outside
  // it.
  void write(const fs::path& rel, std::string_view bytes) {
    std::ofstream out(root_ / rel, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // The "ok:" prefix keeps file content from being mistaken for an error text.
  std::string read(std::string_view rel) {
    const PageResult r = read_page_file(folder_, rel);
    return r.ok() ? "ok:" + *r : r.error();
  }

  fs::path root_;
  PageFolder folder_;
};

TEST_F(PageFiles, ReadsTextAndRepairsIt) {
  write("page/css/a.css", "body{}");
  write("page/bom.css", "\xEF\xBB\xBF\xEF\xBB\xBFx");
  // The literals are split because a hex escape takes in following hex digits, and b is one.
  write("page/bad.css",
        "a\xFF"
        "b\xE0\x80");
  EXPECT_EQ(read("css/a.css"), "ok:body{}");
  EXPECT_EQ(read("bom.css"), "ok:\xEF\xBB\xBFx");  // only one mark goes
  // 0x80 cannot follow 0xE0 in UTF-8, so both bytes are bad and each gets its own replacement
  // character.
  EXPECT_EQ(read("bad.css"), "ok:a\uFFFDb\uFFFD\uFFFD");
  EXPECT_EQ(read_page_bytes(folder_, "bad.css").value(),
            "a\xFF"
            "b\xE0\x80");
}

TEST_F(PageFiles, RefusesWhatIsNotAnInsideRegularFile) {
  write("secret/key.txt", "secret");
  write("page/inside.css", "in");
  fs::create_symlink(root_ / "secret" / "key.txt", root_ / "page" / "out.css");
  fs::create_directory_symlink(root_ / "secret", root_ / "page" / "outdir");
  fs::create_symlink("inside.css", root_ / "page" / "alias.css");
  ASSERT_EQ(::mkfifo((root_ / "page" / "pipe.css").c_str(), 0600), 0);
  const std::string outside(ERR_OUTSIDE_FOLDER);
  EXPECT_EQ(read("out.css"), outside);
  EXPECT_EQ(read("outdir/key.txt"), outside);
  EXPECT_EQ(read("alias.css"), "ok:in");
  EXPECT_EQ(read("pipe.css"), ERR_NOT_REGULAR_FILE);  // and returns: a FIFO is never opened
  EXPECT_EQ(read("css"), "Is a directory (os error 21)");
  EXPECT_EQ(read("missing.css"), "No such file or directory (os error 2)");
  EXPECT_EQ(read("../secret/key.txt"), outside);
  EXPECT_EQ(read("/etc/hostname"), outside);
  // The length of 12 carries the NUL and the x along. Cut at the NUL, the name would be that of an
  // existing file.
  EXPECT_EQ(read(std::string_view("inside.css\0x", 12)), outside);
}

TEST_F(PageFiles, UnreadableFileGivesTheSystemText) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads everything";
  write("page/locked.css", "x");
  fs::permissions(root_ / "page" / "locked.css", fs::perms::none);
  EXPECT_EQ(read("locked.css"), "Permission denied (os error 13)");
}

TEST_F(PageFiles, SizeLimitIsInclusive) {
  const std::string at_limit(MAX_PAGE_FILE_BYTES, 'a');
  write("page/max.css", at_limit);
  // One byte over the limit of 4194304, which the expected message shows as 4194305.
  write("page/over.css", at_limit + "b");
  const PageResult max = read_page_file(folder_, "max.css");
  ASSERT_TRUE(max.ok()) << max.error();
  EXPECT_EQ(max->size(), MAX_PAGE_FILE_BYTES);
  EXPECT_EQ(read("over.css"), "file too large (4194305 bytes)");
  EXPECT_EQ(read_page_bytes(folder_, "max.css", 10).error(), "file too large (4194304 bytes)");
}

TEST_F(PageFiles, NoBaseFolder) {
  write("page/a.css", "x");
  folder_.base_dir.reset();
  EXPECT_EQ(read("a.css"), ERR_NO_BASE_FOLDER);
}

TEST(PageFolderRecord, RemembersEachPathOnce) {
  PageFolder folder;
  remember_loaded_file(folder, "a.css");
  remember_loaded_file(folder, "b.css");
  remember_loaded_file(folder, "a.css");
  EXPECT_EQ(folder.loaded_files, (std::vector<std::string>{"a.css", "b.css"}));
}

TEST(PageLogCap, KeepsTheLastLines) {
  PageLog log;
  for (int i = 1; i <= 300; ++i) push_log(log, std::to_string(i));
  ASSERT_EQ(log.lines.size(), PAGE_LOG_CAP);
  // 300 lines with a cap of 256 leave numbers 45 to 300.
  EXPECT_EQ(log.lines.front(), "45");
  EXPECT_EQ(log.lines.back(), "300");
}

TEST(PageLogCap, AnOverlongLogKeepsItsLength) {
  PageLog log;
  for (int i = 0; i < 260; ++i) log.lines.push_back("img");  // image failures bypass the cap
  // One line goes out for the one that comes in: the log stays at 260 and is not trimmed to 256.
  push_log(log, "[css] x");
  EXPECT_EQ(log.lines.size(), 260u);
  EXPECT_EQ(log.lines.back(), "[css] x");
}

}  // namespace
}  // namespace vel::ui
