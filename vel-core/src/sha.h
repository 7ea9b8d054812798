// SHA-256 (FIPS 180-4) over a whole in-memory byte sequence.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vel {

using Digest = std::array<std::uint8_t, 32>;

// The digest of all of `data`, in one call.
Digest sha256(std::span<const std::uint8_t> data);
inline Digest sha256(std::string_view text) {
  return sha256({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// 64 lower-case hexadecimal digits, high nibble first.
std::string digest_hex(const Digest& digest);

}  // namespace vel
