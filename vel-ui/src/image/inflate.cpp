#include "image/inflate.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#define VEL_INFLATE_BMI2 1
#endif

namespace vel::ui {

HuffmanTable HuffmanTable::from_lengths(std::span<const std::uint8_t> lengths) {
  HuffmanTable t;
  for (std::uint8_t l : lengths) {
    if (l >= 1 && l <= 15) ++t.counts[l];
  }
  std::array<std::uint16_t, 17> offsets{};
  for (int l = 1; l <= 15; ++l)
    offsets[l + 1] = static_cast<std::uint16_t>(offsets[l] + t.counts[l]);
  t.symbols.resize(offsets[16]);
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    const std::uint8_t l = lengths[s];
    if (l >= 1 && l <= 15) t.symbols[offsets[l]++] = static_cast<std::uint16_t>(s);
  }
  return t;
}

namespace {

constexpr std::string_view OUT_OF_DATA = "inflate: out of data";
constexpr std::string_view BAD_CODE = "inflate: bad code";
constexpr std::string_view BAD_LENGTH = "inflate: bad length";
constexpr std::string_view BAD_DISTANCE = "inflate: bad distance";
constexpr std::string_view TOO_FAR = "inflate: distance too far";

constexpr std::uint16_t LEN_BASE[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                        15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                        67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t LEN_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                        2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t DIST_BASE[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t DIST_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

constexpr unsigned LIT_BITS = 11;
constexpr unsigned DIST_BITS = 10;

// Fast table entries. Bits 0-7 always hold how many input bits the entry takes.
// - A literal: LITERAL_FLAG | literal << 16 | LIT_BITS << 8 | bits. The low half is where the
//   next entry's index starts and how long it is, as one BMI instruction takes them.
// - In tables with two-literal entries, every literal entry is instead
//   LITERAL_FLAG | (count - 1) << 30 | second << 16 | first << 8 | bits.
// - A length or distance: base << 16 | code length << 8 | bits, where bits counts the code
//   and its extra bits, which sit above the code.
// - END_OF_BLOCK, BAD_SYMBOL (a symbol that is an error once decoded) and LONG_CODE (a prefix
//   of a code longer than the table) in bits 12-15, which are 0 for lengths and distances.
constexpr std::uint32_t LITERAL_FLAG = 1u << 31;
constexpr std::uint32_t PAIR_FLAG = 1u << 30;
constexpr std::uint32_t END_OF_BLOCK = 1u << 12;
constexpr std::uint32_t BAD_SYMBOL = 2u << 12;
constexpr std::uint32_t LONG_CODE = 3u << 12;
constexpr std::uint32_t SPECIAL = 0xfu << 12;

constexpr std::uint32_t literal_entry(std::uint32_t sym, std::uint32_t len) {
  return LITERAL_FLAG | sym << 16 | LIT_BITS << 8 | len;
}
constexpr std::uint32_t value_entry(std::uint32_t base, std::uint32_t extra, std::uint32_t len) {
  return base << 16 | len << 8 | (len + extra);
}

// A code with its lookup table over the next `Bits` input bits. LONG_CODE entries are
// prefixes without a code of at most `Bits` bits, where the canonical walk goes on from
// `first_next`/`index_next`.
template <unsigned Bits>
struct Code {
  HuffmanTable huff;
  std::array<std::uint32_t, 1u << Bits> fast;
  bool pairs = false;  // some entries hold two literals
  int first_next = 0;
  int index_next = 0;
};

constexpr std::array<std::uint8_t, 256> REVERSED = [] {
  std::array<std::uint8_t, 256> r{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned v = 0;
    for (unsigned b = 0; b < 8; ++b) v |= ((i >> b) & 1u) << (7 - b);
    r[i] = static_cast<std::uint8_t>(v);
  }
  return r;
}();

// The `len` low bits of `code` in reverse order (len <= 16).
inline unsigned reverse_bits(unsigned code, unsigned len) {
  const unsigned r16 =
      static_cast<unsigned>(REVERSED[code & 0xff]) << 8 | REVERSED[(code >> 8) & 0xff];
  return r16 >> (16 - len);
}

template <unsigned Bits, class Payload>
void build(Code<Bits>& code, std::span<const std::uint8_t> lengths, Payload payload) {
  code.huff = HuffmanTable::from_lengths(lengths);
  // Built by doubling: once the codes of length l are in the first 2^l entries, copying
  // those entries up repeats them for every value of the next bit. Codes of length l are
  // first .. first + count - 1 read most significant bit first; the ranges of different
  // lengths never overlap, so each lands on entries no shorter code took.
  code.fast[0] = LONG_CODE | Bits;
  std::size_t size = 1;
  int first = 0;
  int index = 0;
  for (unsigned l = 1; l <= Bits; ++l) {
    std::memcpy(code.fast.data() + size, code.fast.data(), size * sizeof(std::uint32_t));
    size *= 2;
    const int count = code.huff.counts[l];
    const int end = std::min(first + count, 1 << l);
    for (int c = first; c < end; ++c) {
      code.fast[reverse_bits(static_cast<unsigned>(c), l)] =
          payload(code.huff.symbols[static_cast<std::size_t>(index + c - first)], l);
    }
    index += count;
    first = (first + count) * 2;
  }
  code.first_next = first;
  code.index_next = index;
}

// Whether two literal codes can fit the literal table together: then its literal entries
// take the layout with room for two.
bool pairs_fit(std::span<const std::uint8_t> lengths) {
  unsigned shortest = 16;
  for (std::size_t s = 0; s < 256 && s < lengths.size(); ++s) {
    if (lengths[s] != 0 && lengths[s] < shortest) shortest = lengths[s];
  }
  return 2 * shortest <= LIT_BITS;
}

// Where a literal's code leaves room in the table for the next one, its entries decode
// both: entry i holds the literal whose code is i's low bits and the one whose code
// follows. The literal codes are taken as the table build placed them.
template <unsigned Bits>
void pair_literals(Code<Bits>& code) {
  struct Placed {
    std::uint32_t sym;
    unsigned len;
    unsigned rev;
  };
  std::array<Placed, 256> lits;
  std::size_t n = 0;
  int first = 0;
  int index = 0;
  for (unsigned l = 1; l <= Bits; ++l) {
    const int count = code.huff.counts[l];
    const int end = std::min(first + count, 1 << l);
    for (int c = first; c < end; ++c) {
      const std::uint16_t sym = code.huff.symbols[static_cast<std::size_t>(index + c - first)];
      if (sym < 256) lits[n++] = {sym, l, reverse_bits(static_cast<unsigned>(c), l)};
    }
    index += count;
    first = (first + count) * 2;
  }
  // By length, shortest first.
  for (std::size_t a = 0; a < n && lits[a].len + lits[0].len <= Bits; ++a) {
    const unsigned l1 = lits[a].len;
    for (std::size_t b = 0; b < n && l1 + lits[b].len <= Bits; ++b) {
      const unsigned both = l1 + lits[b].len;
      const std::uint32_t e =
          LITERAL_FLAG | PAIR_FLAG | lits[b].sym << 16 | lits[a].sym << 8 | both;
      for (std::size_t i = lits[a].rev | lits[b].rev << l1; i < code.fast.size(); i += 1u << both)
        code.fast[i] = e;
    }
  }
}

std::uint32_t lit_payload(std::uint16_t sym, unsigned len) {
  if (sym < 256) return literal_entry(sym, len);
  if (sym == 256) return END_OF_BLOCK | len;
  if (sym <= 285) return value_entry(LEN_BASE[sym - 257], LEN_EXTRA[sym - 257], len);
  return BAD_SYMBOL | len;
}

// The same with literals in the layout of a table that has two-literal entries.
std::uint32_t lit_payload_paired(std::uint16_t sym, unsigned len) {
  if (sym < 256) return LITERAL_FLAG | std::uint32_t{sym} << 8 | len;
  if (sym == 256) return END_OF_BLOCK | len;
  if (sym <= 285) return value_entry(LEN_BASE[sym - 257], LEN_EXTRA[sym - 257], len);
  return BAD_SYMBOL | len;
}

std::uint32_t dist_payload(std::uint16_t sym, unsigned len) {
  if (sym < 30) return value_entry(DIST_BASE[sym], DIST_EXTRA[sym], len);
  return BAD_SYMBOL | len;
}

using LitCode = Code<LIT_BITS>;
using DistCode = Code<DIST_BITS>;

struct FixedCodes {
  LitCode lit;
  DistCode dist;
  FixedCodes() {
    std::array<std::uint8_t, 288> l{};
    std::fill(l.begin(), l.begin() + 144, 8);
    std::fill(l.begin() + 144, l.begin() + 256, 9);
    std::fill(l.begin() + 256, l.begin() + 280, 7);
    std::fill(l.begin() + 280, l.end(), 8);
    build(lit, l, lit_payload);
    std::array<std::uint8_t, 30> d{};
    d.fill(5);
    build(dist, d, dist_payload);
  }
};

const FixedCodes& fixed_codes() {
  static const FixedCodes codes;
  return codes;
}

inline std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// Room past the write position that the fast loop needs for one step: up to six literals
// before a longest match and the over-copy of match chunks (at most 278 bytes in all).
constexpr std::size_t SLACK = 300;
constexpr std::ptrdiff_t INPUT_SLACK = 32;

class Inflater {
 public:
  // Decodes into a buffer of its own that grows up to `limit`.
  Inflater(std::span<const std::uint8_t> data, std::size_t limit)
      : bmi2_(bmi2_available()),
        in_(data.data()),
        end_(data.data() + data.size()),
        limit_(limit),
        max_cap_(limit) {
    const std::size_t guess =
        data.size() > SIZE_MAX / 4 ? SIZE_MAX : std::max<std::size_t>(data.size() * 4, 1 << 16);
    buf_.resize(std::min(guess, max_cap_));
    rebase(0);
  }
  // Decodes into `out`, which never grows.
  Inflater(std::span<const std::uint8_t> data, std::span<std::uint8_t> out, InflatePath path)
      : bmi2_(path == InflatePath::Best && bmi2_available()),
        in_(data.data()),
        end_(data.data() + data.size()),
        limit_(out.size()),
        max_cap_(out.size()),
        fixed_(true),
        begin_(out.data()),
        out_(out.data()),
        cap_end_(out.data() + out.size()) {}

  vel::Result<std::vector<std::uint8_t>> take_buffer() {
    if (auto err = run(); !err.empty()) return failed(err);
    buf_.resize(produced());
    return std::move(buf_);
  }
  vel::Result<std::size_t> fill() {
    if (auto err = run(); !err.empty()) return failed(err);
    return produced();
  }

 private:
  std::string_view run() {
    for (;;) {
      if (!need(3)) return OUT_OF_DATA;
      const unsigned final = bits_ & 1;
      const unsigned type = (bits_ >> 1) & 3;
      drop(3);
      std::string_view err;
      if (type == 0) {
        err = stored();
      } else if (type == 1) {
        err = block(fixed_codes().lit, fixed_codes().dist);
      } else if (type == 2) {
        err = dynamic();
      } else {
        err = "inflate: bad block type";
      }
      if (!err.empty()) return err;
      if (final) break;
    }
    if (produced() > limit_) return INFLATE_TOO_LONG;
    return {};
  }

  bool bmi2_;
  const std::uint8_t* in_;
  const std::uint8_t* end_;
  std::uint64_t bits_ = 0;
  unsigned count_ = 0;
  std::size_t limit_;
  std::size_t max_cap_;
  bool fixed_ = false;
  std::vector<std::uint8_t> buf_;
  std::uint8_t* begin_ = nullptr;
  std::uint8_t* out_ = nullptr;
  std::uint8_t* cap_end_ = nullptr;
  std::unique_ptr<LitCode> dyn_lit_;
  std::unique_ptr<DistCode> dyn_dist_;

  static vel::Failure<std::string> failed(std::string_view err) {
    return vel::fail(std::string(err));
  }
  std::size_t produced() const { return static_cast<std::size_t>(out_ - begin_); }

  void rebase(std::size_t produced) {
    begin_ = buf_.data();
    out_ = begin_ + produced;
    cap_end_ = begin_ + buf_.size();
  }

  // Grows the buffer to hold at least `total` bytes; false when the limit forbids it.
  bool grow(std::size_t total) {
    if (fixed_ || buf_.size() >= max_cap_ || total > max_cap_) return false;
    const std::size_t n = produced();
    const std::size_t doubled = buf_.size() > max_cap_ / 2 ? max_cap_ : buf_.size() * 2;
    buf_.resize(std::min(max_cap_, std::max(doubled, total)));
    rebase(n);
    return true;
  }

  // Where the fast loop must stop writing: the buffer's end or the limit, whichever comes
  // first, so that only the careful path meets the limit and reports it at the exact symbol.
  std::size_t fast_end() const {
    return std::min(static_cast<std::size_t>(cap_end_ - begin_), limit_);
  }
  bool fast_ready() {
    if (end_ - in_ < INPUT_SLACK) return false;
    if (fast_end() - produced() >= SLACK) return true;
    return grow(produced() + SLACK) && fast_end() - produced() >= SLACK;
  }

  // Makes room for `n` more bytes within the limit.
  std::string_view reserve(std::size_t n) {
    const std::size_t have = produced();
    if (n > limit_ || have > limit_ - n) return INFLATE_TOO_LONG;
    if (static_cast<std::size_t>(cap_end_ - out_) < n && !grow(have + n)) return INFLATE_TOO_LONG;
    return {};
  }

  // One byte at a time: never reads past the input, and loads only what is asked for.
  bool need(unsigned n) {
    while (count_ < n) {
      if (in_ == end_) return false;
      bits_ |= static_cast<std::uint64_t>(*in_++) << count_;
      count_ += 8;
    }
    return true;
  }
  void drop(unsigned n) {
    bits_ >>= n;
    count_ -= n;
  }
  std::uint32_t take(unsigned n) {
    const auto v = static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << n) - 1));
    drop(n);
    return v;
  }

  // The canonical decoder, one bit at a time; negative on failure.
  static constexpr int SYM_OUT_OF_DATA = -1;
  static constexpr int SYM_BAD_CODE = -2;
  int decode_exact(const HuffmanTable& h) {
    int code = 0;
    int first = 0;
    int index = 0;
    for (int l = 1; l <= 15; ++l) {
      if (!need(1)) return SYM_OUT_OF_DATA;
      code |= static_cast<int>(take(1));
      const int count = h.counts[l];
      if (code - count < first) return h.symbols[static_cast<std::size_t>(index + code - first)];
      index += count;
      first = (first + count) * 2;
      code <<= 1;
    }
    return SYM_BAD_CODE;
  }
  // The same through a table that holds every code of up to 7 bits, while 7 bits are there.
  int decode_small(const Code<7>& c) {
    if (need(7)) {
      const std::uint32_t e = c.fast[bits_ & 0x7f];
      if ((e & SPECIAL) != LONG_CODE) {
        drop(e & 0xff);
        return static_cast<int>(e >> 16);
      }
    }
    return decode_exact(c.huff);
  }
  static std::string_view sym_error(int sym) {
    return sym == SYM_OUT_OF_DATA ? OUT_OF_DATA : BAD_CODE;
  }

  std::string_view stored() {
    drop(count_ & 7);
    in_ -= count_ >> 3;  // whole bytes already loaded go back to the input
    bits_ = 0;
    count_ = 0;
    if (end_ - in_ < 4) return "inflate: stored header";
    const std::size_t len = in_[0] | static_cast<std::size_t>(in_[1]) << 8;
    in_ += 4;
    if (static_cast<std::size_t>(end_ - in_) < len) return "inflate: stored data";
    if (auto err = reserve(len); !err.empty()) return err;
    if (len != 0) std::memcpy(out_, in_, len);
    out_ += len;
    in_ += len;
    return {};
  }

  std::string_view dynamic() {
    if (!need(14)) return OUT_OF_DATA;
    const unsigned hlit = take(5) + 257;
    const unsigned hdist = take(5) + 1;
    const unsigned hclen = take(4) + 4;
    static constexpr std::uint8_t ORDER[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                               11, 4,  12, 3, 13, 2, 14, 1, 15};
    std::array<std::uint8_t, 19> cl{};
    for (unsigned i = 0; i < hclen; ++i) {
      if (!need(3)) return OUT_OF_DATA;
      cl[ORDER[i]] = static_cast<std::uint8_t>(take(3));
    }
    Code<7> clcode;
    build(clcode, cl,
          [](std::uint16_t sym, unsigned len) { return std::uint32_t{sym} << 16 | len; });
    std::array<std::uint8_t, 288 + 32> lengths{};
    const unsigned total = hlit + hdist;
    unsigned n = 0;
    while (n < total) {
      const int sym = decode_small(clcode);
      if (sym < 0) return sym_error(sym);
      if (sym < 16) {
        lengths[n++] = static_cast<std::uint8_t>(sym);
        continue;
      }
      std::uint8_t value = 0;
      unsigned rep;
      if (sym == 16) {
        if (n == 0) return "inflate: repeat with no previous";
        value = lengths[n - 1];
        if (!need(2)) return OUT_OF_DATA;
        rep = 3 + take(2);
      } else if (sym == 17) {
        if (!need(3)) return OUT_OF_DATA;
        rep = 3 + take(3);
      } else {
        if (!need(7)) return OUT_OF_DATA;
        rep = 11 + take(7);
      }
      rep = std::min(rep, total - n);
      std::fill_n(lengths.begin() + n, rep, value);
      n += rep;
    }
    if (!dyn_lit_) {
      dyn_lit_ = std::make_unique<LitCode>();
      dyn_dist_ = std::make_unique<DistCode>();
    }
    const std::span<const std::uint8_t> lit_lengths(lengths.data(), hlit);
    dyn_lit_->pairs = pairs_fit(lit_lengths);
    build(*dyn_lit_, lit_lengths, dyn_lit_->pairs ? lit_payload_paired : lit_payload);
    if (dyn_lit_->pairs) pair_literals(*dyn_lit_);
    build(*dyn_dist_, std::span(lengths.data() + hlit, hdist), dist_payload);
    return block(*dyn_lit_, *dyn_dist_);
  }

  // Copies a match whose checks have passed, byte-wise semantics (overlaps repeat).
  static void copy_match_fast(std::uint8_t* dst, std::size_t dist, std::size_t length) {
    std::uint8_t* const stop = dst + length;
    const std::uint8_t* src = dst - dist;
    if (dist >= 16) {
      // Most matches are short: a fixed first 32 bytes spares the loop's branch.
      std::memcpy(dst, src, 16);
      std::memcpy(dst + 16, src + 16, 16);
      dst += 32;
      src += 32;
      while (dst < stop) {
        std::memcpy(dst, src, 16);
        dst += 16;
        src += 16;
      }
      return;
    }
    // Short distances repeat a period: it is stored again and again from a register, as
    // copying would make every load wait for the store just before it. A store may spill
    // past the period; the next one, or the output after the match, overwrites that.
    if constexpr (std::endian::native == std::endian::little) {
      if (dist >= 8) {
        // The first `dist` of these bytes are the period; the rest are not written yet.
        std::uint8_t v[16];
        std::memcpy(v, src, 16);
        do {
          std::memcpy(dst, v, 16);
          dst += dist;
        } while (dst < stop);
        return;
      }
      std::uint64_t p;
      std::memcpy(&p, src, 8);
      p &= ~std::uint64_t{0} >> (64 - 8 * dist);
      for (std::size_t have = dist; have < 8; have *= 2) p |= p << (8 * have);
      if (8 % dist == 0) {
        do {
          std::memcpy(dst, &p, 8);
          std::memcpy(dst + 8, &p, 8);
          dst += 16;
        } while (dst < stop);
      } else {
        // Eight bytes hold whole periods up to `step`.
        const std::size_t step = dist * (8 / dist);
        do {
          std::memcpy(dst, &p, 8);
          dst += step;
        } while (dst < stop);
      }
    } else {
      for (; dst < stop; ++dst, ++src) *dst = *src;
    }
  }

  std::string_view match_exact(const HuffmanTable& dist, std::size_t length) {
    const int sym = decode_exact(dist);
    if (sym < 0) return sym_error(sym);
    if (sym > 29) return BAD_DISTANCE;
    if (!need(DIST_EXTRA[sym])) return OUT_OF_DATA;
    const std::size_t d = DIST_BASE[sym] + take(DIST_EXTRA[sym]);
    if (d > produced()) return TOO_FAR;
    if (auto err = reserve(length); !err.empty()) return err;
    for (std::size_t i = 0; i < length; ++i, ++out_) *out_ = out_[-static_cast<std::ptrdiff_t>(d)];
    return {};
  }

  // One symbol with every check; sets `ended` at the end-of-block symbol.
  std::string_view symbol_exact(const HuffmanTable& lit, const HuffmanTable& dist, bool& ended) {
    const int sym = decode_exact(lit);
    if (sym < 0) return sym_error(sym);
    if (sym < 256) {
      if (auto err = reserve(1); !err.empty()) return err;
      *out_++ = static_cast<std::uint8_t>(sym);
      return {};
    }
    if (sym == 256) {
      ended = true;
      return {};
    }
    if (sym > 285) return BAD_LENGTH;
    const unsigned i = static_cast<unsigned>(sym - 257);
    if (!need(LEN_EXTRA[i])) return OUT_OF_DATA;
    const std::size_t length = LEN_BASE[i] + take(LEN_EXTRA[i]);
    return match_exact(dist, length);
  }

  template <class Lit, class Dist>
  std::string_view block(const Lit& lit, const Dist& dist) {
    for (;;) {
      if (fast_ready()) {
        bool ended = false;
        auto err = lit.pairs ? fast_via<true>(lit, dist, ended) : fast_via<false>(lit, dist, ended);
        if (!err.empty() || ended) return err;
      }
      bool ended = false;
      if (auto err = symbol_exact(lit.huff, dist.huff, ended); !err.empty() || ended) return err;
    }
  }

  // Goes on with the canonical walk after a LONG_CODE prefix; at least 15 bits are loaded.
  template <unsigned Bits>
  static int decode_long(const Code<Bits>& c, std::uint64_t& bits, unsigned& count) {
    // The first Bits bits, read most significant first.
    int code =
        static_cast<int>(reverse_bits(static_cast<unsigned>(bits) & ((1u << Bits) - 1), Bits));
    code <<= 1;
    int first = c.first_next;
    int index = c.index_next;
    bits >>= Bits;
    count -= Bits;
    for (unsigned l = Bits + 1; l <= 15; ++l) {
      code |= static_cast<int>(bits & 1);
      bits >>= 1;
      --count;
      const int n = c.huff.counts[l];
      if (code - n < first) return c.huff.symbols[static_cast<std::size_t>(index + code - first)];
      index += n;
      first = (first + n) * 2;
      code <<= 1;
    }
    return SYM_BAD_CODE;
  }

  // The table-driven loop: runs while INPUT_SLACK input bytes and SLACK bytes of room are
  // left, so no read runs out of data (a step refills at most three times) and no write
  // needs a check. State lives in locals here because byte stores would otherwise force
  // reloads of the members. Only the low 6 bits of `count` are the number of bits held:
  // taking an entry subtracts the whole entry, whose low byte is the bits it takes, and
  // the bits above fall as they may.
  template <bool Pairs, bool Bmi, class Lit, class Dist>
  [[gnu::always_inline]] inline std::string_view fast(const Lit& lit, const Dist& dist,
                                                      bool& ended) {
    constexpr std::uint64_t lit_mask = (1u << LIT_BITS) - 1;
    constexpr std::uint64_t dist_mask = (1u << DIST_BITS) - 1;
    const std::uint8_t* in = in_;
    const std::uint8_t* const in_stop = end_ - INPUT_SLACK;
    std::uint8_t* out = out_;
    std::uint8_t* const out_stop = begin_ + fast_end() - SLACK;
    const std::uint8_t* const begin = begin_;
    std::uint64_t bits = bits_;
    std::uint32_t count = count_;
    std::string_view err;
    auto held = [&] { return count & 63; };
    auto consume = [&](std::uint32_t e) {
      bits >>= e & 63;
      count -= e;
    };
    auto take = [&](unsigned n) {
      const auto v = static_cast<std::size_t>(bits & ((std::uint64_t{1} << n) - 1));
      bits >>= n;
      count -= n;
      return v;
    };
    // Tops the buffer up to 56..63 bits; the bits of a partly taken byte are loaded again
    // by the next refill, the same ones.
    auto refill = [&] {
      bits |= load64(in) << (count & 63);
      in += (~count >> 3) & 7;
      count |= 56;
    };
    // A length or distance entry: its base plus the extra bits above its code.
    auto value = [&](std::uint32_t e) {
      const std::uint64_t all = bits & ((std::uint64_t{1} << (e & 63)) - 1);
      consume(e);
      return static_cast<std::size_t>((e >> 16) + (all >> ((e >> 8) & 0xff)));
    };
    auto literal = [&](std::uint32_t e) {
      consume(e);
      if constexpr (Pairs) {
        const auto two = static_cast<std::uint16_t>(e >> 8);
        if constexpr (std::endian::native == std::endian::little) {
          std::memcpy(out, &two, 2);
        } else {
          out[0] = static_cast<std::uint8_t>(two);
          out[1] = static_cast<std::uint8_t>(two >> 8);
        }
        out += (e >> 30) - 1;
      } else {
        *out++ = static_cast<std::uint8_t>(e >> 16);
      }
    };
    // Takes a literal entry and looks up the next one. From a single literal's entry the
    // index comes in one instruction where BMI is there, which shortens the chain of
    // dependent steps from one literal to the next.
    auto literal_then_look = [&](std::uint32_t e) {
      std::uint32_t next;
      if constexpr (!Pairs && Bmi) {
        std::uint64_t index;
        asm("bextr {%2, %1, %0|%0, %1, %2}" : "=r"(index) : "r"(bits), "r"(std::uint64_t{e}));
        next = lit.fast[index];
        literal(e);
      } else {
        literal(e);
        next = lit.fast[bits & lit_mask];
      }
      return next;
    };
    // Each refill sits between a lookup and the taking of its entry: it needs only what
    // was there before the entry, so it runs while the lookup loads, off the chain of
    // shift, lookup, shift that bounds the speed.
    auto look = [&] { return lit.fast[bits & lit_mask]; };
    refill();
    std::uint32_t e = look();
    while (in <= in_stop && out <= out_stop) {
      // `e` is looked up with at least 12 bits held.
      if (e & LITERAL_FLAG) {
        // Four entries of at most LIT_BITS bits each fit the 56 bits with 12 to spare.
        refill();
        e = literal_then_look(e);
        if (e & LITERAL_FLAG) {
          e = literal_then_look(e);
          if (e & LITERAL_FLAG) {
            e = literal_then_look(e);
            if (e & LITERAL_FLAG) {
              e = literal_then_look(e);
              continue;
            }
          }
        }
      }
      refill();
      std::size_t length;
      if (!(e & SPECIAL)) {
        length = value(e);
      } else if ((e & SPECIAL) == END_OF_BLOCK) {
        consume(e);
        ended = true;
        break;
      } else if ((e & SPECIAL) == BAD_SYMBOL) {
        err = BAD_LENGTH;
        break;
      } else {
        // A code longer than the table, rare: up to 15 + 5 bits.
        unsigned n = held();
        const int sym = decode_long(lit, bits, n);
        count = n;
        if (sym < 0) {
          err = BAD_CODE;
          break;
        }
        if (sym < 256) {
          *out++ = static_cast<std::uint8_t>(sym);
          e = look();
          continue;
        }
        if (sym == 256) {
          ended = true;
          break;
        }
        if (sym > 285) {
          err = BAD_LENGTH;
          break;
        }
        const unsigned i = static_cast<unsigned>(sym - 257);
        length = LEN_BASE[i] + take(LEN_EXTRA[i]);
      }
      // At least 36 bits are left for the distance's lookup.
      const std::uint32_t d = dist.fast[bits & dist_mask];
      refill();
      std::size_t distance;
      if (!(d & SPECIAL)) {
        distance = value(d);
      } else if ((d & SPECIAL) == BAD_SYMBOL) {
        err = BAD_DISTANCE;
        break;
      } else {
        // Up to 15 + 13 bits.
        unsigned n = held();
        const int sym = decode_long(dist, bits, n);
        count = n;
        if (sym < 0) {
          err = BAD_CODE;
          break;
        }
        if (sym > 29) {
          err = BAD_DISTANCE;
          break;
        }
        distance = DIST_BASE[sym] + take(DIST_EXTRA[sym]);
      }
      // At least 28 bits are left: the next entry loads while the match is copied.
      e = look();
      if (distance > static_cast<std::size_t>(out - begin)) {
        err = TOO_FAR;
        break;
      }
      copy_match_fast(out, distance, length);
      out += length;
    }
    in_ = in;
    out_ = out;
    count_ = held();
    bits_ = bits & ((std::uint64_t{1} << count_) - 1);
    return err;
  }

  // The loop built twice: for any x86-64 and for processors with BMI1 and BMI2, whose
  // shifts and masks by a register take one instruction each.
  template <bool Pairs, class Lit, class Dist>
  std::string_view fast_portable(const Lit& lit, const Dist& dist, bool& ended) {
    return fast<Pairs, false>(lit, dist, ended);
  }
#ifdef VEL_INFLATE_BMI2
  template <bool Pairs, class Lit, class Dist>
  __attribute__((target("bmi,bmi2"))) std::string_view fast_bmi2(const Lit& lit, const Dist& dist,
                                                                 bool& ended) {
    return fast<Pairs, true>(lit, dist, ended);
  }
#endif
  template <bool Pairs, class Lit, class Dist>
  std::string_view fast_via(const Lit& lit, const Dist& dist, bool& ended) {
#ifdef VEL_INFLATE_BMI2
    if (bmi2_) return fast_bmi2<Pairs>(lit, dist, ended);
#endif
    return fast_portable<Pairs>(lit, dist, ended);
  }
};

}  // namespace

vel::Result<std::vector<std::uint8_t>> inflate(std::span<const std::uint8_t> data,
                                               std::size_t limit) {
  return Inflater(data, limit).take_buffer();
}

vel::Result<std::size_t> inflate_into(std::span<const std::uint8_t> data,
                                      std::span<std::uint8_t> out, InflatePath path) {
  return Inflater(data, out, path).fill();
}

bool bmi2_available() {
#ifdef VEL_INFLATE_BMI2
  static const bool yes = [] {
    unsigned a, b, c, d;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & (1u << 3)) != 0 && (b & (1u << 8)) != 0;
  }();
  return yes;
#else
  return false;
#endif
}

}  // namespace vel::ui
