// Hand-built DEFLATE streams for the inflater tests: bits go out least significant first,
// Huffman codes most significant bit first, as the format wants.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace testdeflate {

class BitWriter {
 public:
  void bits(std::uint32_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) push((value >> i) & 1);
  }
  void code(std::uint32_t code, unsigned len) {
    for (unsigned i = len; i-- > 0;) push((code >> i) & 1);
  }
  void align() {
    while (count_ % 8 != 0) push(0);
  }
  void byte(std::uint8_t b) {
    align();
    bits(b, 8);
  }
  // The stream so far, the last byte padded with zero bits, then `pad` bytes of 0xff.
  std::vector<std::uint8_t> done(std::size_t pad = 0) const {
    std::vector<std::uint8_t> out = out_;
    out.insert(out.end(), pad, 0xff);
    return out;
  }

 private:
  std::vector<std::uint8_t> out_;
  unsigned count_ = 0;
  void push(unsigned bit) {
    if (count_ % 8 == 0) out_.push_back(0);
    out_.back() |= static_cast<std::uint8_t>(bit << (count_ % 8));
    ++count_;
  }
};

// Canonical codes (RFC 1951 3.2.2) for code lengths; (code, length) per symbol.
inline std::vector<std::pair<std::uint32_t, unsigned>> canonical(
    const std::vector<std::uint8_t>& lengths) {
  unsigned count[16] = {};
  for (auto l : lengths) ++count[l];
  count[0] = 0;
  std::uint32_t next[16] = {};
  std::uint32_t code = 0;
  for (unsigned l = 1; l < 16; ++l) {
    code = (code + count[l - 1]) << 1;
    next[l] = code;
  }
  std::vector<std::pair<std::uint32_t, unsigned>> out(lengths.size());
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s] != 0) out[s] = {next[lengths[s]]++, lengths[s]};
  }
  return out;
}

// Fixed-code symbols.
inline void fixed_lit(BitWriter& w, unsigned sym) {
  if (sym < 144)
    w.code(0x30 + sym, 8);
  else if (sym < 256)
    w.code(0x190 + sym - 144, 9);
  else if (sym < 280)
    w.code(sym - 256, 7);
  else
    w.code(0xc0 + sym - 280, 8);
}
inline void fixed_dist(BitWriter& w, unsigned sym) { w.code(sym, 5); }

// A dynamic block header whose code-length code gives every length 0..15 a 4-bit code,
// then the literal/length and distance lengths written one by one.
inline void dynamic_header(BitWriter& w, const std::vector<std::uint8_t>& lit,
                           const std::vector<std::uint8_t>& dist) {
  w.bits(static_cast<std::uint32_t>(lit.size() - 257), 5);
  w.bits(static_cast<std::uint32_t>(dist.size() - 1), 5);
  w.bits(15, 4);
  static const unsigned order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                     11, 4,  12, 3, 13, 2, 14, 1, 15};
  for (unsigned s : order) w.bits(s < 16 ? 4 : 0, 3);
  for (auto l : lit) w.code(l, 4);
  for (auto l : dist) w.code(l, 4);
}

}  // namespace testdeflate
