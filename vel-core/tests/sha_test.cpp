/*
 * Tests SHA-256 against fixed digests, then against itself. paths() lists the implementations this
 * CPU can run, so the fixed digests are checked on each of them through sha256_via. The random
 * test takes the portable result as its reference and compares the SHA-NI path, the one-call
 * function and the incremental class with it. The last test covers the hexadecimal form that the
 * digest comparisons rely on.
 */
#include "sha.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The ShaNi path may only be run where the CPU supports it, so it is left out elsewhere and the
// tests still pass on the portable path alone.
std::vector<vel::ShaPath> paths() {
  std::vector<vel::ShaPath> p{vel::ShaPath::Portable};
  if (vel::sha_ni_available()) p.push_back(vel::ShaPath::ShaNi);
  return p;
}

// Bytes 3, 10, 17 and so on, wrapping at 256: index 36 gives 255 and index 37 gives 6. The digests
// in `lengths` belong to exactly this formula, so changing it invalidates them.
std::vector<std::uint8_t> pattern(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return v;
}

struct Vector {
  std::string input;
  const char* hex;
};

// Published vectors, plus lengths around the padding boundaries (a tail of 55
// bytes still fits the length; 56 to 63 need a second padding block).
TEST(Sha256, KnownVectorsOnEveryPath) {
  const Vector text[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
       "opqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // Padding adds at least nine bytes, a marker and an eight-byte length: 55 + 9 fills one 64-byte
  // block, 56 + 9 does not. 119 and 120 repeat that boundary after one full block.
  const std::pair<std::size_t, const char*> lengths[] = {
      {55, "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
      {56, "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
      {63, "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
      {64, "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
      {65, "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
      {119, "9ce7368e4daf32341631b492e80359dc9f594b48453cd0dd5bf0b19279cc177e"},
      {120, "7836b787757e95e58b3ca5aec90b1b004e8deba1e50e9675af9cabf1a13a04b5"},
      {128, "d2742f1f4ac6bb7ca2b239ee18402ba8b3f9f8e652d2a72973c2b9ba11c08cf6"},
      {1000, "1e9bc38cbf860b9ec31918b065f9b52476c549a782e0e7990bed8ce3868d2371"},
  };
  for (const vel::ShaPath path : paths()) {
    const int id = static_cast<int>(path);
    for (const auto& c : text) {
      const std::span<const std::uint8_t> bytes{
          reinterpret_cast<const std::uint8_t*>(c.input.data()), c.input.size()};
      EXPECT_EQ(vel::digest_hex(vel::sha256_via(path, bytes)), c.hex)
          << "path " << id << " len " << c.input.size();
    }
    for (const auto& [n, hex] : lengths)
      EXPECT_EQ(vel::digest_hex(vel::sha256_via(path, pattern(n))), hex)
          << "path " << id << " len " << n;
  }
  // Index 3 is the 64-byte row; keep it in step when rows are added above.
  EXPECT_EQ(vel::digest_hex(vel::sha256(pattern(64))), lengths[3].second);
}

// The two paths agree on random lengths and contents, and feeding the same bytes
// in random pieces gives the one-call digest.
TEST(Sha256, PathsAndPiecesAgree) {
  // The fixed seed makes each run draw the same data, so a failure can be repeated.
  std::mt19937 rng(12345);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::uint8_t> data(rng() % 5000);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    const vel::Digest want = vel::sha256_via(vel::ShaPath::Portable, data);
    if (vel::sha_ni_available()) {
      ASSERT_EQ(vel::sha256_via(vel::ShaPath::ShaNi, data), want) << data.size();
    }
    ASSERT_EQ(vel::sha256(data), want);
    vel::Sha256 s;
    std::size_t at = 0;
    while (at < data.size()) {
      // Pieces run from 0 to 149 bytes, so some stay inside a 64-byte block and others span
      // several. A draw of 0 leaves `at` unchanged and the loop simply draws again.
      const std::size_t take = std::min<std::size_t>(data.size() - at, rng() % 150);
      s.update({data.data() + at, take});
      s.update({});  // an empty span with a null pointer, mid-block
      at += take;
    }
    ASSERT_EQ(s.finish(), want) << data.size();
  }
}

TEST(DigestHex, PadsEveryByte) {
  vel::Digest d{};
  // Values 0 to 15 need a leading zero each, which a formatter without padding would drop.
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(i & 15);
  const std::string hex = vel::digest_hex(d);
  ASSERT_EQ(hex.size(), 64u);
  EXPECT_EQ(hex, "000102030405060708090a0b0c0d0e0f000102030405060708090a0b0c0d0e0f");
  // Upper-case server text never equals a computed one.
  EXPECT_NE(vel::digest_hex(vel::sha256("")),
            "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
}

}  // namespace
