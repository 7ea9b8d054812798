#include "sha.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Vector {
  std::string input;
  const char* hex;
};

TEST(Sha256, KnownVectors) {
  const Vector cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& c : cases) EXPECT_EQ(vel::digest_hex(vel::sha256(c.input)), c.hex) << c.input;
}

TEST(DigestHex, PadsEveryByte) {
  vel::Digest d{};
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(i & 15);
  const std::string hex = vel::digest_hex(d);
  ASSERT_EQ(hex.size(), 64u);
  EXPECT_EQ(hex.substr(0, 8), "00010203");
}

}  // namespace
