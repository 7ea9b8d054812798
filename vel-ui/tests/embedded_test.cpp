// The data built into the program is exactly the data set-up fetched.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <span>
#include <string>

#include "embed/font_latin_bold.h"
#include "embed/font_latin_regular.h"
#include "embed/font_thai_bold.h"
#include "embed/font_thai_regular.h"
#include "embed/thai_words.h"
#include "sha.h"

namespace {

// Checks embedded byte blobs by length and SHA-256, both sides compared as hex text. The four
// fonts are checked against sizes and digests written into the test, while the word list is
// checked against the file on disk and then by its own line count and first entry.
std::string hex_of(std::span<const unsigned char> bytes) {
  return vel::digest_hex(vel::sha256({bytes.data(), bytes.size()}));
}

TEST(Embedded, FontsAreTheExpectedFiles) {
  struct Case {
    const char* name;
    std::span<const unsigned char> blob;
    std::size_t size;
    const char* sha;
  };
  const Case cases[] = {
      {"thai regular", vel::embedded::font_thai_regular(), 47484,
       "9acb585d8662ca4ed1b1cf5889dfa1393f8555103b3986e1ea1e3af4faef70bd"},
      {"thai bold", vel::embedded::font_thai_bold(), 47480,
       "0be544f347b3ab6382bdc2b555a783727a4858a3dc140670406924670967d916"},
      {"latin regular", vel::embedded::font_latin_regular(), 629024,
       "fe8c022f48d8dd29f17b744d16f9346f4357e16f7d4f7be58b000ae7c291b614"},
      {"latin bold", vel::embedded::font_latin_bold(), 630968,
       "13a813c49624ae3ba3c5c6e72c5ebffc4b9e1e6ea32f421c04069b037c6ad431"},
  };
  for (const auto& c : cases) {
    // Both are expectations, so a wrong size still prints the digest, and one bad font doesn't
    // hide the others.
    EXPECT_EQ(c.blob.size(), c.size) << c.name;
    EXPECT_EQ(hex_of(c.blob), c.sha) << c.name;
  }
}

TEST(Embedded, ThaiWordListIsTheDictionaryWithoutItsCount) {
  const auto words = vel::embedded::thai_words();
  std::ifstream in(VEL_THAI_WORDS_FILE, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that can't be opened reads as an empty string, so the test stops here.
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(words.size(), file.size());
  EXPECT_EQ(hex_of(words), vel::digest_hex(vel::sha256(file)));

  std::size_t lines = 0;
  // Each comparison adds 0 or 1, so a last line without a newline would go uncounted.
  for (unsigned char c : words) lines += c == '\n';
  EXPECT_EQ(lines, 51682u);
  // Seven bytes are two characters of three UTF-8 bytes each plus the newline.
  const std::string first(reinterpret_cast<const char*>(words.data()), 7);
  EXPECT_EQ(first, "\xe0\xb8\x81\xe0\xb8\x81\n");  // the first word, two KO KAI
}

}  // namespace
