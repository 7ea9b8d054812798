/*
 * Checks how ImageCache turns a path text from a page into a decoded image, using real files in a
 * temporary folder. The first request for a text decides its result, image or failure, and later
 * requests get that same answer whatever happens on disk. The tests therefore change files between
 * calls and look at two things: the returned pointer, and the lines in the log, which tell a
 * failed read from a silent refusal.
 */
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <random>

#include "image/image.h"
#include "png_writer.h"

namespace fs = std::filesystem;
using vel::ui::ImageCache;

namespace {

// GoogleTest builds a new fixture for each test, so the cache and the log start empty every time.
class ImageCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // The random suffix keeps runs at the same time apart. The page folder is one level below the
    // root, which leaves room for files outside it that TearDown still removes.
    root_ = fs::temp_directory_path() / ("vel-image-cache-" + std::to_string(rd()));
    fs::create_directories(root_ / "page");
    folder_.base_dir = root_ / "page";
    base_ = *folder_.base_dir;
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const fs::path& p, const testpng::Bytes& bytes) {
    fs::create_directories(p.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before the cache reads it.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  static testpng::Bytes png(std::uint32_t w, std::uint32_t h) {
    return testpng::png({w, h, 8, 6, 0},
                        [](std::uint32_t x, std::uint32_t y, unsigned c) { return x + y + c; });
  }

  fs::path root_;
  vel::ui::PageFolder folder_;
  fs::path base_;
  ImageCache cache_;
  vel::ui::PageLog log_;
  using Lines = std::deque<std::string>;
};

TEST_F(ImageCacheTest, EachPathTextIsReadOnce) {
  write(base_ / "a.png", png(5, 3));
  const auto first = cache_.get("a.png", folder_, log_);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->width, 5u);
  EXPECT_EQ(first->height, 3u);
  // Halving 5x3 and rounding down gives 5x3, 2x1 and 1x1.
  EXPECT_EQ(first->levels.size(), 3u);
  // Gone from disk, still served from the cache under the same text...
  fs::remove(base_ / "a.png");
  // Compares pointers, so an equal image decoded anew would not pass.
  EXPECT_EQ(cache_.get("a.png", folder_, log_), first);
  // ...while another text for the same file is another key and is read again.
  EXPECT_EQ(cache_.get("./a.png", folder_, log_), nullptr);
  ASSERT_EQ(log_.lines.size(), 1u);
  EXPECT_EQ(log_.lines[0], "./a.png: No such file or directory (os error 2)");
}

TEST_F(ImageCacheTest, NestedAndDottedPaths) {
  write(base_ / "img" / "b.png", png(2, 2));
  write(base_ / "ภาพ.png", png(1, 1));
  EXPECT_TRUE(cache_.get("ภาพ.png", folder_, log_));
  EXPECT_TRUE(cache_.get("img/b.png", folder_, log_));
  EXPECT_TRUE(cache_.get("././img/b.png", folder_, log_));
  // A backslash separates folders just as a slash does.
  EXPECT_TRUE(cache_.get("img\\b.png", folder_, log_));
  EXPECT_TRUE(log_.lines.empty());
}

TEST_F(ImageCacheTest, FailuresAreLoggedOnceAndNeverRetried) {
  write(base_ / "bad.png", {'n', 'o', 't', ' ', 'p', 'n', 'g', '!', 0});
  fs::create_directories(base_ / "dir.png");
  // The second round runs when missing.png exists, yet it must give the same null results and add
  // no log lines.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(cache_.get("missing.png", folder_, log_), nullptr);
    EXPECT_EQ(cache_.get("bad.png", folder_, log_), nullptr);
    EXPECT_EQ(cache_.get("dir.png", folder_, log_), nullptr);
    write(base_ / "missing.png", png(1, 1));  // appears too late
  }
  EXPECT_EQ(log_.lines,
            (Lines{"missing.png: No such file or directory (os error 2)", "bad.png: png: signature",
                   "dir.png: Is a directory (os error 21)"}));
}

TEST_F(ImageCacheTest, PathsOutsideThePageFolderAreRefusedSilently) {
  // This file is where ../a.png would lead, and c:a.png exists too, so a null result for these is
  // a refusal and not a missing file.
  write(root_ / "a.png", png(1, 1));
  write(base_ / "c:a.png", png(1, 1));
  write(base_ / "x" / "a.png", png(1, 1));
  for (const char* path :
       {"x/../a.png", "../a.png", "c:a.png", "/a.png", "\\a.png", "./../a.png"}) {
    EXPECT_EQ(cache_.get(path, folder_, log_), nullptr) << path;
  }
  EXPECT_TRUE(log_.lines.empty());
  // No page folder: nothing is read or logged, and the miss is kept.
  ImageCache other;
  EXPECT_EQ(other.get("x/a.png", vel::ui::PageFolder{}, log_), nullptr);
  // This folder does hold x/a.png, so null here can only come from the remembered miss.
  EXPECT_EQ(other.get("x/a.png", folder_, log_), nullptr);
  EXPECT_TRUE(log_.lines.empty());
}

TEST_F(ImageCacheTest, LinksLeadingOutOfThePageFolderAreRefused) {
  write(root_ / "secret.png", png(1, 1));
  write(base_ / "inside.png", png(1, 1));
  // Both names lie inside the folder, so only following the links tells them apart. Unlike a path
  // refused by its text, this refusal is logged.
  fs::create_symlink(root_ / "secret.png", base_ / "out.png");
  fs::create_symlink(base_ / "inside.png", base_ / "in.png");
  EXPECT_EQ(cache_.get("out.png", folder_, log_), nullptr);
  EXPECT_TRUE(cache_.get("in.png", folder_, log_));
  // A control character is no path of the folder either, but that refusal is the read's.
  EXPECT_EQ(cache_.get("x/a\n.png", folder_, log_), nullptr);
  EXPECT_EQ(log_.lines, (Lines{"out.png: only paths inside the page folder are allowed",
                               "x/a\n.png: only paths inside the page folder are allowed"}));
}

}  // namespace
