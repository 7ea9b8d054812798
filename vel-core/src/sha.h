// SHA-256 (FIPS 180-4) over a whole in-memory byte sequence.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vel {

using Digest = std::array<std::uint8_t, 32>;

// The digest of all of `data`, in one call. Uses the CPU's SHA instructions when
// it has them, else portable code; both give the same digest.
Digest sha256(std::span<const std::uint8_t> data);
inline Digest sha256(std::string_view text) {
  return sha256({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// 64 lower-case hexadecimal digits, high nibble first.
std::string digest_hex(const Digest& digest);

// Incremental form of `sha256`: feed pieces, then take the digest once.
class Sha256 {
 public:
  Sha256();
  void update(std::span<const std::uint8_t> data);
  Digest finish();

 private:
  std::uint32_t h_[8];
  std::uint8_t buf_[64];
  std::size_t buf_len_ = 0;
  std::uint64_t total_ = 0;
};

// For tests and benchmarks: run one implementation explicitly.
enum class ShaPath { Portable, ShaNi };
bool sha_ni_available();
// `ShaPath::ShaNi` only where `sha_ni_available()`.
Digest sha256_via(ShaPath path, std::span<const std::uint8_t> data);

}  // namespace vel
