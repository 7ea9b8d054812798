// DEFLATE (RFC 1951) decoder for the PNG reader.
//
// Decoding follows the canonical bit-by-bit algorithm exactly (including what it does with
// over-subscribed and incomplete codes); lookup tables only speed up the codes they can
// answer and hand everything else to the exact path, so the results and error texts are
// the same either way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "result.h"

namespace vel::ui {

// A canonical Huffman code given by its code lengths.
struct HuffmanTable {
  std::array<std::uint16_t, 16> counts{};  // codes of each length 1..15; [0] stays 0
  std::vector<std::uint16_t> symbols;      // by code length, then by symbol value

  // Lengths are 0..15 (0: the symbol has no code); a larger value counts as 0.
  static HuffmanTable from_lengths(std::span<const std::uint8_t> lengths);
};

// Message for a stream that would produce more than the caller's limit.
inline constexpr std::string_view INFLATE_TOO_LONG = "inflate: too much data";

// Decodes the DEFLATE data that follows a zlib header. Input after the final block is
// ignored; errors are "inflate: ..." texts. Producing more than `limit` bytes fails with
// INFLATE_TOO_LONG; the output buffer grows with what is produced, never to `limit` up front.
vel::Result<std::vector<std::uint8_t>> inflate(std::span<const std::uint8_t> data,
                                               std::size_t limit = SIZE_MAX);

// Which build of the decoder's inner loop runs: the best this processor has, or the one for
// any processor (for tests and benchmarks; both give the same results).
enum class InflatePath { Best, Portable };

// The same decoding into the caller's buffer, whose size is the limit: returns the number
// of bytes produced. Bytes of `out` past that number may have been written; on failure its
// contents are unspecified.
vel::Result<std::size_t> inflate_into(std::span<const std::uint8_t> data,
                                      std::span<std::uint8_t> out,
                                      InflatePath path = InflatePath::Best);

// Whether InflatePath::Best runs the build for processors with BMI1 and BMI2.
bool bmi2_available();

}  // namespace vel::ui
