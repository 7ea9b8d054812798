#include "image/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>

#include "deflate_writer.h"

using namespace testdeflate;
using vel::ui::inflate;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Literal symbols of a fixed block, then the end code.
void fixed_literals(BitWriter& w, std::string_view s) {
  for (unsigned char c : s) fixed_lit(w, c);
}

// A match in a fixed block: length 3..258 and distance 1..32768 with their extra bits.
void fixed_match(BitWriter& w, unsigned length, unsigned distance) {
  static const unsigned lbase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                     15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                     67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const unsigned lext[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  static const unsigned dbase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                     33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                     1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  static const unsigned dext[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
  unsigned l = 28;
  while (lbase[l] > length) --l;
  fixed_lit(w, 257 + l);
  w.bits(length - lbase[l], lext[l]);
  unsigned d = 29;
  while (dbase[d] > distance) --d;
  fixed_dist(w, d);
  w.bits(distance - dbase[d], dext[d]);
}

// Every stream is decoded as it is and with bytes after its end, which sends the inflater
// through its table-driven path as well as its careful one near the end of input (unless
// the end of input is what the case is about). The loop stops 32 bytes before the end and
// refills before its first step, so 32 bytes after a short stream are not enough.
// The error text, or "" for a success.
template <class R>
std::string error_of(const R& r) {
  return r.ok() ? std::string() : r.error();
}

void expect_both(const Bytes& stream, std::string_view expected_error,
                 const Bytes* expected_bytes = nullptr) {
  const bool at_end =
      expected_error == "inflate: out of data" || expected_error.starts_with("inflate: stored");
  for (std::size_t pad : {0u, 64u}) {
    if (pad != 0 && at_end) continue;
    Bytes in = stream;
    in.insert(in.end(), pad, 0);
    const auto r = inflate(in);
    EXPECT_EQ(error_of(r), expected_error) << "pad " << pad;
    if (expected_bytes && r.ok()) {
      EXPECT_EQ(*r, *expected_bytes) << "pad " << pad;
    }
    // Into a caller's buffer: exactly the output's size, and one with room to spare; with
    // either build of the loop.
    const std::size_t exact = r.ok() ? r->size() : 0;
    for (std::size_t size : {exact, exact + 1000}) {
      if (!r.ok() && size == exact) continue;
      for (auto path : {vel::ui::InflatePath::Best, vel::ui::InflatePath::Portable}) {
        Bytes out(size, 0x5a);
        const auto n = vel::ui::inflate_into(in, out, path);
        EXPECT_EQ(error_of(n), expected_error) << "pad " << pad << " size " << size;
        if (r.ok() && n.ok()) {
          ASSERT_EQ(*n, r->size()) << "pad " << pad << " size " << size;
          EXPECT_TRUE(std::equal(r->begin(), r->end(), out.begin())) << "pad " << pad;
        }
      }
    }
  }
}

}  // namespace

TEST(Inflate, StoredBlocks) {
  // NLEN is not checked: the second stream's 00 00 is no complement of LEN.
  for (const Bytes& in : {Bytes{0x01, 0x05, 0x00, 0xfa, 0xff, 'h', 'e', 'l', 'l', 'o'},
                          Bytes{0x01, 0x05, 0x00, 0x00, 0x00, 'h', 'e', 'l', 'l', 'o'}}) {
    const auto r = inflate(in);
    ASSERT_TRUE(r.ok()) << error_of(r);
    EXPECT_EQ(text(*r), "hello");
  }
  // An empty stored block, then a fixed one: the header bits after a byte boundary.
  BitWriter w;
  w.bits(0, 1);
  w.bits(0, 2);
  w.align();
  w.bits(0, 16);
  w.bits(0xffff, 16);
  w.bits(1, 1);
  w.bits(1, 2);
  fixed_literals(w, "ok");
  fixed_lit(w, 256);
  const Bytes ok = bytes("ok");
  expect_both(w.done(), "", &ok);
}

TEST(Inflate, StoredDataOver64KiBAndMatchesReachingBackIntoIt) {
  // Two stored blocks of 65535 and 10 bytes, then a fixed block copying from 32768 back.
  Bytes data(65545);
  std::mt19937 rng(7);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  BitWriter w;
  std::size_t at = 0;
  for (std::size_t len : {65535u, 10u}) {
    w.bits(0, 1);
    w.bits(0, 2);
    w.align();
    w.bits(static_cast<std::uint32_t>(len), 16);
    w.bits(static_cast<std::uint32_t>(~len & 0xffff), 16);
    for (std::size_t i = 0; i < len; ++i) w.byte(data[at++]);
  }
  w.bits(1, 1);
  w.bits(1, 2);
  fixed_match(w, 258, 32768);
  fixed_lit(w, 256);
  Bytes expected = data;
  for (int i = 0; i < 258; ++i) expected.push_back(expected[expected.size() - 32768]);
  expect_both(w.done(), "", &expected);
}

TEST(Inflate, OverlappingCopiesRepeatByteByByte) {
  // Short distances with lengths around the 8-byte chunk size, and the longest match.
  for (unsigned dist : {1u, 2u, 3u, 5u, 7u, 8u, 9u}) {
    for (unsigned len : {3u, 7u, 8u, 9u, 17u, 258u}) {
      BitWriter w;
      w.bits(1, 1);
      w.bits(1, 2);
      const std::string seed = "abcdefghi";
      fixed_literals(w, seed);
      fixed_match(w, len, dist);
      fixed_literals(w, "Z");
      fixed_lit(w, 256);
      std::string expected = seed;
      for (unsigned i = 0; i < len; ++i) expected.push_back(expected[expected.size() - dist]);
      expected += "Z";
      const Bytes e = bytes(expected);
      SCOPED_TRACE("dist " + std::to_string(dist) + " len " + std::to_string(len));
      expect_both(w.done(), "", &e);
    }
  }
}

TEST(Inflate, DynamicBlocks) {
  // 'a' and 'b' and the end code and length symbol 257 (3) with 2-bit codes; one distance code.
  std::vector<std::uint8_t> lit(258, 0), dist = {1};
  lit['a'] = lit['b'] = lit[256] = lit[257] = 2;
  const auto lc = canonical(lit);
  BitWriter w;
  w.bits(1, 1);
  w.bits(2, 2);
  dynamic_header(w, lit, dist);
  for (unsigned s : {unsigned('a'), unsigned('b'), unsigned('a'), 257u})
    w.code(lc[s].first, lc[s].second);
  w.code(0, 1);  // distance symbol 0: distance 1
  w.code(lc[256].first, lc[256].second);
  const Bytes e = bytes("abaaaa");
  expect_both(w.done(), "", &e);
}

TEST(Inflate, CodesLongerThanTheLookupTables) {
  // Literal and distance codes of up to 15 bits: 'a' and 'b' and distances 1 and 2 get
  // the longest ones, the end code the shortest.
  std::vector<std::uint8_t> lit(258, 0), dist(16, 0);
  const unsigned lit_syms[16] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h',
                                 'i', 'j', 'k', 'l', 'm', 'n', 257, 256};
  const std::uint8_t lens[16] = {15, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
  for (int i = 0; i < 16; ++i) {
    lit[lit_syms[i]] = lens[i];
    dist[i] = lens[i];
  }
  const auto lc = canonical(lit), dc = canonical(dist);
  BitWriter w;
  w.bits(1, 1);
  w.bits(2, 2);
  dynamic_header(w, lit, dist);
  std::string expected;
  for (int round = 0; round < 20; ++round) {
    for (char c : std::string("abcdefn")) {
      w.code(lc[static_cast<unsigned char>(c)].first, lc[static_cast<unsigned char>(c)].second);
      expected += c;
    }
    for (unsigned d : {0u, 1u}) {  // length 3 at distance 1, then at distance 2
      w.code(lc[257].first, lc[257].second);
      w.code(dc[d].first, dc[d].second);
      for (int k = 0; k < 3; ++k) expected += expected[expected.size() - 1 - d];
    }
  }
  w.code(lc[256].first, lc[256].second);
  const Bytes e = bytes(expected);
  expect_both(w.done(), "", &e);
}

TEST(Inflate, OverSubscribedCodesDecodeAsTheCanonicalWalkDoes) {
  // Length 1: the end code (0); length 2: 'a' 'b' 'c' take 10, 11 and an unreachable 100.
  std::vector<std::uint8_t> lit(257, 0), dist = {1};
  lit[256] = 1;
  lit['a'] = lit['b'] = lit['c'] = 2;
  BitWriter w;
  w.bits(1, 1);
  w.bits(2, 2);
  dynamic_header(w, lit, dist);
  w.code(2, 2);
  w.code(3, 2);
  w.code(2, 2);
  w.code(0, 1);
  const Bytes e = bytes("aba");
  expect_both(w.done(), "", &e);
}

TEST(Inflate, RepeatCodesPastTheDeclaredLengthsAreCut) {
  // Code-length code: 18 -> 0, 2 -> 10, 0 -> 110, 1 -> 1110, 16 -> 1111.
  std::vector<std::uint8_t> clen(19, 0);
  clen[18] = 1;
  clen[2] = 2;
  clen[0] = 3;
  clen[1] = 4;
  clen[16] = 4;
  const auto cc = canonical(clen);
  static const unsigned order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                     11, 4,  12, 3, 13, 2, 14, 1, 15};
  struct Case {
    const char* name;
    unsigned hdist;
    bool zeros;  // the tail is 18 with 11 zeros, else 16 repeating the last length 3 times
  };
  for (const Case c : {Case{"repeat previous", 2, false}, Case{"zero run", 3, true}}) {
    SCOPED_TRACE(c.name);
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    w.bits(1, 5);  // 258 literal/length codes
    w.bits(c.hdist - 1, 5);
    w.bits(15, 4);
    for (unsigned s : order) w.bits(clen[s], 3);
    auto put = [&](unsigned sym) { w.code(cc[sym].first, cc[sym].second); };
    put(18), w.bits(97 - 11, 7);   // 0..96
    put(2), put(2);                // 'a' 'b'
    put(18), w.bits(138 - 11, 7);  // 99..236
    put(18), w.bits(19 - 11, 7);   // 237..255
    put(2), put(2);                // 256, 257
    put(1);                        // distance 0
    if (c.zeros) {
      put(18), w.bits(0, 7);
    } else {
      put(16), w.bits(0, 2);
    }
    // Literal codes: a 00, b 01, 256 10, 257 11; distance 0 has code 0.
    w.code(0, 2);
    w.code(1, 2);
    w.code(3, 2);
    w.code(0, 1);
    w.code(2, 2);
    const Bytes e = bytes("abbbb");
    expect_both(w.done(), "", &e);
  }
}

TEST(Inflate, ErrorPaths) {
  struct Case {
    const char* name;
    std::string_view error;
    Bytes stream;
  };
  std::vector<Case> cases;
  auto fixed = [](auto body) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    body(w);
    return w;
  };
  cases.push_back({"empty input", "inflate: out of data", {}});
  cases.push_back({"block type 3", "inflate: bad block type", {0x07}});
  cases.push_back({"stored header short", "inflate: stored header", {0x01, 0x05, 0x00, 0xfa}});
  cases.push_back(
      {"stored data short", "inflate: stored data", {0x01, 0x05, 0x00, 0xfa, 0xff, 'h'}});
  cases.push_back({"no final block", "inflate: out of data", {0x00, 0x00, 0x00, 0xff, 0xff}});
  cases.push_back({"fixed block without end", "inflate: out of data",
                   fixed([](BitWriter& w) { fixed_literals(w, "abc"); }).done()});
  cases.push_back({"length symbol 286", "inflate: bad length", fixed([](BitWriter& w) {
                                                                 fixed_literals(w, "a");
                                                                 fixed_lit(w, 286);
                                                               }).done()});
  cases.push_back({"length symbol 287", "inflate: bad length", fixed([](BitWriter& w) {
                                                                 fixed_literals(w, "a");
                                                                 fixed_lit(w, 287);
                                                               }).done()});
  cases.push_back(
      {"distance before the output", "inflate: distance too far", fixed([](BitWriter& w) {
                                                                    fixed_literals(w, "a");
                                                                    fixed_match(w, 3, 2);
                                                                  }).done(4)});
  // The fixed distance code has no symbol 30: after 15 bits the walk gives up.
  cases.push_back({"fixed distance code 30", "inflate: bad code", fixed([](BitWriter& w) {
                                                                    fixed_literals(w, "a");
                                                                    fixed_lit(w, 257);
                                                                    w.code(30, 5);
                                                                  }).done(2)});
  cases.push_back({"fixed distance code 30 at the end of input", "inflate: out of data",
                   fixed([](BitWriter& w) {
                     fixed_literals(w, "a");
                     fixed_lit(w, 257);
                     w.code(30, 5);
                   }).done()});
  {
    // Distance symbols 30 and 31 with codes of their own.
    std::vector<std::uint8_t> lit(258, 0), dist(32, 0);
    lit['a'] = 1;
    lit[256] = lit[257] = 2;
    dist[30] = dist[31] = 1;
    for (unsigned sym : {30u, 31u}) {
      BitWriter w;
      w.bits(1, 1);
      w.bits(2, 2);
      dynamic_header(w, lit, dist);
      w.code(0, 1);
      w.code(3, 2);
      w.code(sym - 30, 1);
      cases.push_back({"distance symbol 30/31", "inflate: bad distance", w.done(4)});
    }
  }
  {
    // The first code length is a repeat.
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    w.bits(0, 5);
    w.bits(0, 5);
    w.bits(0, 4);  // four code-length lengths: 16, 17, 18, 0
    w.bits(1, 3);
    w.bits(0, 3);
    w.bits(0, 3);
    w.bits(1, 3);  // 0 -> code 0, 16 -> code 1
    w.code(1, 1);
    cases.push_back({"repeat first", "inflate: repeat with no previous", w.done(4)});
  }
  {
    // An incomplete literal code: 'a' is 0, the end code 10, and 11... matches nothing.
    std::vector<std::uint8_t> lit(257, 0), dist = {1};
    lit['a'] = 1;
    lit[256] = 2;
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    dynamic_header(w, lit, dist);
    w.code(0, 1);
    w.code(0x7fff, 15);
    cases.push_back({"no code within 15 bits", "inflate: bad code", w.done()});
  }
  {
    // The same with literal codes too long for two to share a table entry.
    std::vector<std::uint8_t> lit(257, 0), dist = {1};
    lit['a'] = lit[256] = 6;
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    dynamic_header(w, lit, dist);
    w.code(0, 6);
    w.code(0x7fff, 15);
    cases.push_back({"no code within 15 bits, no paired literals", "inflate: bad code", w.done()});
  }
  {
    // Length symbol 286 with a code longer than the lookup table.
    std::vector<std::uint8_t> lit(287, 0), dist = {1};
    lit['a'] = 1;
    lit[256] = 2;
    lit[286] = 12;
    const auto lc = canonical(lit);
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    dynamic_header(w, lit, dist);
    w.code(lc['a'].first, lc['a'].second);
    w.code(lc[286].first, lc[286].second);
    cases.push_back({"long code of length symbol 286", "inflate: bad length", w.done()});
  }
  cases.push_back({"match as the first symbol", "inflate: distance too far",
                   fixed([](BitWriter& w) { fixed_match(w, 3, 1); }).done(4)});
  cases.push_back({"dynamic header cut", "inflate: out of data", {0x05, 0x00}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_both(c.stream, c.error);
  }
}

TEST(Inflate, OutputLimitRefusesLongerStreams) {
  Bytes raw(100000, 'x');
  uLongf n = compressBound(static_cast<uLong>(raw.size()));
  Bytes z(n);
  ASSERT_EQ(compress2(z.data(), &n, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
  const std::span<const std::uint8_t> body(z.data() + 2, n - 2);
  EXPECT_TRUE(inflate(body, raw.size()).ok());
  EXPECT_EQ(error_of(inflate(body, raw.size() - 1)), vel::ui::INFLATE_TOO_LONG);
  EXPECT_EQ(error_of(inflate(body, 0)), vel::ui::INFLATE_TOO_LONG);
  // A caller's buffer is the limit.
  for (std::size_t size : {raw.size(), raw.size() - 1, std::size_t{0}}) {
    Bytes out(size);
    const auto got = vel::ui::inflate_into(body, out);
    if (size == raw.size()) {
      ASSERT_TRUE(got.ok()) << error_of(got);
      EXPECT_EQ(*got, raw.size());
      EXPECT_EQ(out, raw);
    } else {
      EXPECT_EQ(error_of(got), vel::ui::INFLATE_TOO_LONG) << size;
    }
  }
  // The symbol that crosses the limit fails, whichever path decodes it: here a literal,
  // before the match after it (which reaches too far) is read.
  BitWriter w;
  w.bits(1, 1);
  w.bits(1, 2);
  fixed_literals(w, "ab");
  fixed_match(w, 3, 5);
  for (std::size_t pad : {0u, 32u}) {
    Bytes in = w.done(pad);
    EXPECT_EQ(error_of(inflate(in, 1)), vel::ui::INFLATE_TOO_LONG) << pad;
    EXPECT_EQ(error_of(inflate(in, 2)), "inflate: distance too far") << pad;
  }
  // Stored data is limited too.
  EXPECT_EQ(error_of(inflate(Bytes{0x01, 0x05, 0x00, 0xfa, 0xff, 'h', 'e', 'l', 'l', 'o'}, 4)),
            vel::ui::INFLATE_TOO_LONG);
}

TEST(Inflate, HuffmanTableOrdersSymbolsByLengthThenValue) {
  const std::vector<std::uint8_t> lengths = {3, 0, 1, 3, 2, 0};
  const auto t = vel::ui::HuffmanTable::from_lengths(lengths);
  EXPECT_EQ(t.counts[0], 0);
  EXPECT_EQ(t.counts[1], 1);
  EXPECT_EQ(t.counts[2], 1);
  EXPECT_EQ(t.counts[3], 2);
  EXPECT_EQ(t.symbols, (std::vector<std::uint16_t>{2, 4, 0, 3}));
}

namespace {

Bytes sample_data(int kind, std::size_t size, std::mt19937& rng) {
  Bytes d(size);
  switch (kind) {
    case 0:  // noise
      for (auto& b : d) b = static_cast<std::uint8_t>(rng());
      break;
    case 1: {  // words from a small vocabulary: many matches of many lengths
      static const char* words[] = {"tavrin ", "launcher ",  "patch ",    "a ",
                                    "the ",    "manifest\n", "0123456789"};
      std::size_t i = 0;
      while (i < size) {
        for (const char* p = words[rng() % 7]; *p && i < size; ++p)
          d[i++] = static_cast<std::uint8_t>(*p);
      }
      break;
    }
    default:  // runs and short periods
      for (std::size_t i = 0; i < size;) {
        const std::size_t run = 1 + rng() % 300;
        const std::size_t period = 1 + rng() % 9;
        for (std::size_t k = 0; k < run && i < size; ++k, ++i)
          d[i] = i >= period && k > 0 ? d[i - period] : rng();
      }
  }
  return d;
}

}  // namespace

TEST(Inflate, MatchesZlibAtEveryLevelAndStrategy) {
  std::mt19937 rng(42);
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  for (int kind = 0; kind < 3; ++kind) {
    for (std::size_t size : {0u, 1u, 100u, 5000u, 200000u}) {
      const Bytes raw = sample_data(kind, size, rng);
      for (int level = 0; level <= 9; ++level) {
        for (int strategy : strategies) {
          z_stream zs{};
          ASSERT_EQ(deflateInit2(&zs, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
          Bytes out(deflateBound(&zs, static_cast<uLong>(raw.size())));
          zs.next_in = const_cast<Bytef*>(raw.data());
          zs.avail_in = static_cast<uInt>(raw.size());
          zs.next_out = out.data();
          zs.avail_out = static_cast<uInt>(out.size());
          ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
          out.resize(zs.total_out);
          deflateEnd(&zs);
          const auto r = inflate(out, raw.size());
          ASSERT_TRUE(r.ok()) << error_of(r) << " kind " << kind << " size " << size << " level "
                              << level;
          ASSERT_TRUE(*r == raw) << "kind " << kind << " size " << size << " level " << level;
        }
      }
    }
  }
}

TEST(Inflate, EveryTruncationRunsOutOfData) {
  std::mt19937 rng(3);
  const Bytes raw = sample_data(1, 20000, rng);
  uLongf n = compressBound(static_cast<uLong>(raw.size()));
  Bytes z(n);
  ASSERT_EQ(compress2(z.data(), &n, raw.data(), static_cast<uLong>(raw.size()), 6), Z_OK);
  const Bytes body(z.begin() + 2, z.begin() + static_cast<std::ptrdiff_t>(n) - 4);
  for (std::size_t cut = 0; cut + 1 < body.size(); ++cut) {
    const auto r = inflate(std::span(body.data(), cut));
    ASSERT_EQ(error_of(r), "inflate: out of data") << "cut " << cut;
  }
  EXPECT_TRUE(inflate(body).ok());
}

namespace {

// zlib's raw DEFLATE of `raw`, written in parts: each part with its own level and strategy,
// so one stream can hold stored, fixed and dynamic blocks.
struct Part {
  Bytes data;
  int level;
  int strategy;
};

Bytes zlib_deflate(const std::vector<Part>& parts) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, parts[0].level, Z_DEFLATED, -15, 8, parts[0].strategy), Z_OK);
  Bytes out(1 << 20);
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      EXPECT_EQ(deflateParams(&zs, parts[i].level, parts[i].strategy), Z_OK);
    }
    zs.next_in = const_cast<Bytef*>(parts[i].data.data());
    zs.avail_in = static_cast<uInt>(parts[i].data.size());
    const int flush = i + 1 == parts.size() ? Z_FINISH : Z_BLOCK;
    const int rc = deflate(&zs, flush);
    EXPECT_TRUE(rc == Z_OK || rc == Z_STREAM_END) << rc;
  }
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// zlib's own reading of a raw stream, the reference; nullopt where zlib fails or wants more.
std::optional<Bytes> zlib_inflate(const Bytes& stream, std::size_t max) {
  z_stream zs{};
  if (inflateInit2(&zs, -15) != Z_OK) return std::nullopt;
  Bytes out(max + 1);
  zs.next_in = const_cast<Bytef*>(stream.data());
  zs.avail_in = static_cast<uInt>(stream.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

Bytes repeat(std::string_view s, std::size_t times) {
  Bytes b;
  for (std::size_t i = 0; i < times; ++i) b.insert(b.end(), s.begin(), s.end());
  return b;
}

}  // namespace

// The table-driven loop stops where too little input or room is left and the careful
// path finishes: wherever that boundary falls (moved by bytes after the stream and by the
// limit), and whichever build of the loop runs, the output is zlib's, byte for byte.
TEST(Inflate, FastAndCarefulPathsAgreeWithZlibWhereverTheyMeet) {
  std::mt19937 rng(11);
  Bytes noise(40000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  // Skewed bytes: short literal codes (two to an entry) and codes longer than the table.
  Bytes skewed(30000);
  for (auto& b : skewed) {
    unsigned v = 0;
    while (v < 255 && rng() % 3 != 0) ++v;
    b = static_cast<std::uint8_t>(v);
  }
  // Every distance from 1 to 16 with long matches, then one 32768 back.
  Bytes periods;
  for (unsigned d = 1; d <= 16; ++d) {
    Bytes seed(d);
    for (auto& b : seed) b = static_cast<std::uint8_t>(rng());
    for (unsigned i = 0; i < 700; ++i) periods.push_back(seed[i % d]);
  }
  Bytes far(noise.begin(), noise.begin() + 32768);
  far.insert(far.end(), noise.begin(), noise.begin() + 300);
  const Bytes text = repeat("tavrin launcher patch manifest ", 600);
  struct Case {
    const char* name;
    std::vector<Part> parts;
  };
  const Case cases[] = {
      {"stored, fixed, dynamic",
       {{Bytes(noise.begin(), noise.begin() + 3000), 0, Z_DEFAULT_STRATEGY},
        {text, 6, Z_FIXED},
        {skewed, 9, Z_DEFAULT_STRATEGY},
        {Bytes(noise.begin(), noise.begin() + 100), 0, Z_DEFAULT_STRATEGY}}},
      {"literals only", {{skewed, 6, Z_HUFFMAN_ONLY}}},
      {"short periods", {{periods, 9, Z_DEFAULT_STRATEGY}}},
      {"runs", {{periods, 6, Z_RLE}}},
      {"farthest distance", {{far, 9, Z_DEFAULT_STRATEGY}}},
      {"ends in a long match", {{repeat("ab", 5000), 9, Z_DEFAULT_STRATEGY}}},
      {"ends in literals", {{text, 6, Z_DEFAULT_STRATEGY}, {noise, 6, Z_HUFFMAN_ONLY}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes stream = zlib_deflate(c.parts);
    const auto want = zlib_inflate(stream, 1 << 20);
    ASSERT_TRUE(want.has_value());
    const std::size_t n = want->size();
    for (std::size_t pad = 0; pad <= 40; ++pad) {
      Bytes in = stream;
      in.resize(in.size() + pad, 0xa5);
      const auto r = inflate(in);
      ASSERT_EQ(error_of(r), "") << "pad " << pad;
      ASSERT_TRUE(*r == *want) << "pad " << pad;
    }
    for (vel::ui::InflatePath path : {vel::ui::InflatePath::Best, vel::ui::InflatePath::Portable}) {
      SCOPED_TRACE(path == vel::ui::InflatePath::Best ? "best" : "portable");
      // Every limit from well before the loop's stopping point to the exact size.
      for (std::size_t limit = n > 400 ? n - 400 : 0; limit <= n; ++limit) {
        Bytes out(limit);
        const auto got = vel::ui::inflate_into(stream, out, path);
        if (limit < n) {
          ASSERT_EQ(error_of(got), vel::ui::INFLATE_TOO_LONG) << "limit " << limit;
          ASSERT_EQ(error_of(inflate(stream, limit)), vel::ui::INFLATE_TOO_LONG) << limit;
        } else {
          ASSERT_EQ(error_of(got), "");
          ASSERT_EQ(*got, n);
          ASSERT_TRUE(out == *want);
        }
      }
    }
  }
}

// Cut anywhere, a stream fails as zlib finds it unfinished, with the same text whichever
// way it is decoded.
TEST(Inflate, EveryCutOfAMixedStreamFailsTheSameWayEverywhere) {
  std::mt19937 rng(12);
  Bytes noise(300);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  const Bytes stream = zlib_deflate({{noise, 0, Z_DEFAULT_STRATEGY},
                                     {repeat("patch ", 80), 6, Z_FIXED},
                                     {repeat("abcabd", 100), 9, Z_DEFAULT_STRATEGY}});
  for (std::size_t cut = 0; cut < stream.size(); ++cut) {
    const Bytes in(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
    ASSERT_FALSE(zlib_inflate(in, 1 << 20).has_value()) << cut;
    const std::string err = error_of(inflate(in));
    ASSERT_TRUE(err == "inflate: out of data" || err.starts_with("inflate: stored")) << cut << err;
    for (vel::ui::InflatePath path : {vel::ui::InflatePath::Best, vel::ui::InflatePath::Portable}) {
      Bytes out(4096);
      ASSERT_EQ(error_of(vel::ui::inflate_into(in, out, path)), err) << cut;
    }
  }
}
