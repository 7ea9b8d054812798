// Line-break opportunities of inline text, and Thai word segmentation: break
// opportunities inside a run of Thai characters, found by covering the run with
// dictionary words and unknown clusters at the lowest cost (100 per unknown
// cluster, 1 per word).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vel::ui {

// A read-only set of words over a word list text that outlives it (one entry a
// line, LF-ended, an optional CR before the LF, White_Space trimmed, empty lines
// skipped). Membership is exact byte equality.
class WordSet {
 public:
  explicit WordSet(std::string_view list);
  WordSet(std::string&&) = delete;  // the entries are views into the list

  bool contains(std::string_view word) const { return lookup(word, hash(word)).word; }
  std::size_t size() const { return entries_.size(); }

  // The lookup hash, exposed so that a caller growing a candidate one piece at
  // a time can extend it instead of rehashing: hash(a + b) == extend(hash(a), b).
  static std::uint64_t hash(std::string_view text) { return extend(SEED, text); }
  static std::uint64_t extend(std::uint64_t h, std::string_view more) {
    for (unsigned char c : more) h = (h ^ c) * 0x100000001b3ull;
    return h;
  }

  struct Found {
    bool word;    // `text` is an entry
    bool prefix;  // some longer entry may start with `text` (false means none does)
  };
  // `h` must be hash(text).
  Found lookup(std::string_view text, std::uint64_t h) const;

 private:
  static constexpr std::uint64_t SEED = 0xcbf29ce484222325ull;
  static constexpr std::uint32_t PREFIX_BIT = 0x80000000u;
  static constexpr std::uint32_t USED_BIT = 0x40000000u;
  struct Slot {
    std::uint64_t hash;
    std::uint32_t entry;  // index into entries_ + 1 (0: prefix mark only) | flag bits
    bool used() const { return (entry & USED_BIT) != 0; }
    std::uint32_t index() const { return entry & ~(PREFIX_BIT | USED_BIT); }
  };
  Slot* find_or_add(std::uint64_t h, std::string_view word, bool is_word);
  void grow();

  std::vector<std::string_view> entries_;
  std::vector<Slot> slots_;  // open addressing, a power of two in size
  std::size_t used_ = 0;
};

// The built-in Thai word list as a set, built once (thread-safely) on first use.
const WordSet& THAI_WORDS();

// Break opportunities inside `run` (characters of the Thai block U+0E00..U+0E7F,
// at least one): the character indices i, 0 < i < run.size(), in increasing
// order, before which a line may end. Candidate words span at most 32 characters.
std::vector<std::size_t> segment_thai(std::u32string_view run);
std::vector<std::size_t> segment_thai(std::u32string_view run, const WordSet& words);

// Positions p (sorted, unique, 0 <= p <= chars.size()) before which a line of
// collapsed inline text may end: after a run of white space (U+00A0
// included), after "-" or "/" that a non-space follows, at the edges of Thai
// runs (except after an opening quote or bracket and before closing
// punctuation), inside Thai runs by segment_thai, and on both sides of every
// U+000A. Every other character, the inline edge marks included, is an
// ordinary non-Thai character here.
std::vector<std::size_t> break_positions(std::u32string_view chars);

}  // namespace vel::ui
