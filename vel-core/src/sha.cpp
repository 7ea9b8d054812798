/*
 * Computes SHA-256 over a whole buffer at once or over data that arrives in pieces. Both ways fold
 * 64-byte blocks into eight state words through a block function, either the portable one or the
 * one for the x86 SHA instructions, chosen once from what the processor reports. Whole blocks are
 * read straight from the input, and finish_blocks pads the leftover bytes and writes the digest. A
 * Sha256 object keeps up to 63 bytes between updates. Its finish works on the state in place, so
 * it comes last and once per object.
 */
#include "sha.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define VEL_SHA_X86 1
#endif

namespace vel {
namespace {

// The alignment is needed by the SHA instruction path, which loads four constants at a time with
// an aligned load.
alignas(16) constexpr std::uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::uint32_t SHA256_INIT[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

using BlockFn = void (*)(std::uint32_t h[8], const std::uint8_t* blocks, std::size_t count);

// `n` must be 1 to 31, since a shift by 32 is undefined.
inline std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline std::uint32_t load_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

inline std::uint32_t big_sigma0(std::uint32_t a) { return rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22); }
inline std::uint32_t big_sigma1(std::uint32_t e) { return rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25); }
inline std::uint32_t small_sigma0(std::uint32_t w) { return rotr(w, 7) ^ rotr(w, 18) ^ (w >> 3); }
inline std::uint32_t small_sigma1(std::uint32_t w) { return rotr(w, 17) ^ rotr(w, 19) ^ (w >> 10); }

// One round with the eight working variables renamed instead of moved.
inline void round(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t& d,
                  std::uint32_t e, std::uint32_t f, std::uint32_t g, std::uint32_t& h,
                  std::uint32_t kw) {
  // Afterwards `d` holds the next e and `h` the next a. The other six values only change names,
  // which the caller does by rotating the arguments.
  const std::uint32_t t1 = h + big_sigma1(e) + ((e & f) ^ (~e & g)) + kw;
  d += t1;
  h = t1 + big_sigma0(a) + ((a & b) ^ (a & c) ^ (b & c));
}

void blocks_portable(std::uint32_t h[8], const std::uint8_t* block, std::size_t count) {
  for (; count; --count, block += 64) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
    // Word 16, for example, is made from words 0, 1, 9 and 14.
    for (int i = 16; i < 64; ++i)
      w[i] = w[i - 16] + small_sigma0(w[i - 15]) + w[i - 7] + small_sigma1(w[i - 2]);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    // Eight rounds turn the names full circle, so each pass starts with `a` as a again.
    for (int i = 0; i < 64; i += 8) {
      round(a, b, c, d, e, f, g, hh, K[i] + w[i]);
      round(hh, a, b, c, d, e, f, g, K[i + 1] + w[i + 1]);
      round(g, hh, a, b, c, d, e, f, K[i + 2] + w[i + 2]);
      round(f, g, hh, a, b, c, d, e, K[i + 3] + w[i + 3]);
      round(e, f, g, hh, a, b, c, d, K[i + 4] + w[i + 4]);
      round(d, e, f, g, hh, a, b, c, K[i + 5] + w[i + 5]);
      round(c, d, e, f, g, hh, a, b, K[i + 6] + w[i + 6]);
      round(b, c, d, e, f, g, hh, a, K[i + 7] + w[i + 7]);
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += hh;
  }
}

#ifdef VEL_SHA_X86
// The x86 SHA extensions keep the state as two vectors, ABEF and CDGH, and do
// two rounds per instruction; the message schedule has its own two steps.
__attribute__((target("sha,sse4.1,ssse3"))) void blocks_sha_ni(std::uint32_t h[8],
                                                               const std::uint8_t* block,
                                                               std::size_t count) {
  // Reverses the bytes within each 32-bit lane, as the message words are big-endian and x86 loads
  // are little-endian.
  const __m128i byteswap = _mm_set_epi64x(0x0c0d0e0f08090a0bll, 0x0405060700010203ll);
  // From low lane to high, a b c d becomes b a d c, and e f g h becomes h g f e. The two steps
  // after that join them into f e b a and h g d c, the order the round instruction expects.
  __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0xB1);
  __m128i cdgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 4)), 0x1B);
  __m128i abef = _mm_alignr_epi8(tmp, cdgh, 8);
  cdgh = _mm_blend_epi16(cdgh, tmp, 0xF0);

  for (; count; --count, block += 64) {
    const __m128i abef_in = abef, cdgh_in = cdgh;
    // A ring of the last 16 schedule words, four to a vector; group g overwrites the slot of group
    // g-4.
    __m128i w[4];
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
      __m128i& cur = w[g & 3];
      if (g < 4) {
        cur = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * g)),
                               byteswap);
      } else {
        // w[g-4] is `cur` itself, w[g-3], w[g-2] and w[g-1] the others.
        __m128i t = _mm_sha256msg1_epu32(cur, w[(g + 1) & 3]);
        // Adds the w[i-7] terms, which straddle two vectors: for g = 4 these are words 9 to 12.
        t = _mm_add_epi32(t, _mm_alignr_epi8(w[(g + 3) & 3], w[(g + 2) & 3], 4));
        cur = _mm_sha256msg2_epu32(t, w[(g + 3) & 3]);
      }
      __m128i msg = _mm_add_epi32(cur, _mm_load_si128(reinterpret_cast<const __m128i*>(K + 4 * g)));
      // Two rounds turn the old ABEF into the new CDGH, so the result goes into the other variable
      // and the second call swaps the roles back. The instruction reads the low two lanes of
      // `msg`, hence the shuffle between the calls.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, msg);
      msg = _mm_shuffle_epi32(msg, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, msg);
    }
    abef = _mm_add_epi32(abef, abef_in);
    cdgh = _mm_add_epi32(cdgh, cdgh_in);
  }

  // Undoes the reordering from the start, back to a b c d and e f g h.
  tmp = _mm_shuffle_epi32(abef, 0x1B);
  cdgh = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_blend_epi16(tmp, cdgh, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4), _mm_alignr_epi8(cdgh, tmp, 8));
}
#endif

bool detect_sha_ni() {
#ifdef VEL_SHA_X86
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  // Both bits are saved before the next query overwrites `c`. A query returns 0 when the processor
  // lacks that leaf, which counts as no support.
  const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return ssse3 && sse41 && (b & (1u << 29));
#else
  return false;
#endif
}

BlockFn block_fn(ShaPath path) {
#ifdef VEL_SHA_X86
  // The processor is not asked here: a caller that names ShaNi must know that sha_ni_available()
  // holds, or the instructions fault. Builds for other processors get the portable function for
  // either path.
  if (path == ShaPath::ShaNi) return blocks_sha_ni;
#else
  (void)path;
#endif
  return blocks_portable;
}

BlockFn best_block_fn() {
  static const BlockFn fn = block_fn(detect_sha_ni() ? ShaPath::ShaNi : ShaPath::Portable);
  return fn;
}

// Pads the last partial block (`rest` bytes of `tail`) and finishes the state.
Digest finish_blocks(BlockFn blocks, std::uint32_t h[8], const std::uint8_t* tail, std::size_t rest,
                     std::uint64_t total_bytes) {
  std::uint8_t pad[128] = {};
  if (rest) std::memcpy(pad, tail, rest);
  pad[rest] = 0x80;
  // The 0x80 byte and the 8 length bytes must fit behind the data: 55 leftover bytes just fill one
  // block, 56 need a second.
  const std::size_t pad_len = rest < 56 ? 64 : 128;
  const std::uint64_t bits = total_bytes * 8u;
  // The message length in bits, big-endian, in the last 8 bytes.
  for (int i = 0; i < 8; ++i) pad[pad_len - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
  blocks(h, pad, pad_len / 64);
  Digest out;
  for (int i = 0; i < 8; ++i) {
    out[4 * i] = static_cast<std::uint8_t>(h[i] >> 24);
    out[4 * i + 1] = static_cast<std::uint8_t>(h[i] >> 16);
    out[4 * i + 2] = static_cast<std::uint8_t>(h[i] >> 8);
    out[4 * i + 3] = static_cast<std::uint8_t>(h[i]);
  }
  return out;
}

Digest one_shot(BlockFn blocks, std::span<const std::uint8_t> data) {
  std::uint32_t h[8];
  std::memcpy(h, SHA256_INIT, sizeof h);
  // Whole blocks straight from the input; only the tail is copied for padding.
  const std::size_t whole = data.size() / 64;
  if (whole) blocks(h, data.data(), whole);
  return finish_blocks(blocks, h, data.data() + whole * 64, data.size() - whole * 64, data.size());
}

}  // namespace

Digest sha256(std::span<const std::uint8_t> data) { return one_shot(best_block_fn(), data); }

bool sha_ni_available() {
  static const bool available = detect_sha_ni();
  return available;
}

Digest sha256_via(ShaPath path, std::span<const std::uint8_t> data) {
  return one_shot(block_fn(path), data);
}

Sha256::Sha256() { std::memcpy(h_, SHA256_INIT, sizeof h_); }

void Sha256::update(std::span<const std::uint8_t> data) {
  const BlockFn blocks = best_block_fn();
  total_ += data.size();
  const std::uint8_t* p = data.data();
  std::size_t n = data.size();
  if (buf_len_) {
    // Tops up the unfinished block first. With 60 bytes held and 10 arriving, 4 complete the block
    // and the other 6 are kept below.
    const std::size_t take = n < 64 - buf_len_ ? n : 64 - buf_len_;
    if (take) std::memcpy(buf_ + buf_len_, p, take);  // an empty span may carry a null pointer
    buf_len_ += take;
    p += take;
    n -= take;
    // Still short of a block: going on would set buf_len_ to 0 and lose the bytes held.
    if (buf_len_ < 64) return;
    blocks(h_, buf_, 1);
    buf_len_ = 0;
  }
  if (n >= 64) {
    blocks(h_, p, n / 64);
    p += n / 64 * 64;
    n %= 64;
  }
  if (n) std::memcpy(buf_, p, n);
  buf_len_ = n;
}

Digest Sha256::finish() { return finish_blocks(best_block_fn(), h_, buf_, buf_len_, total_); }

std::string digest_hex(const Digest& digest) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out(64, '0');
  for (std::size_t i = 0; i < digest.size(); ++i) {
    // High half first: byte 0xa3 becomes "a3".
    out[2 * i] = hex[digest[i] >> 4];
    out[2 * i + 1] = hex[digest[i] & 15];
  }
  return out;
}

}  // namespace vel
