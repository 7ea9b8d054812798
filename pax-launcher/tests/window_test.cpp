#include "window.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

TEST(LauncherPage, BuiltInPageIsTheSourceFile) {
  std::ifstream in(PAX_LAUNCHER_PAGE_FILE, std::ios::binary);
  ASSERT_TRUE(in);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(pax::launcher_page(), file);
  EXPECT_TRUE(pax::launcher_page().starts_with("<!doctype html>\n"));
}

}  // namespace
