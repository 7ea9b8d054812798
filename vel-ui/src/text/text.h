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

// A read-only set of words over a word list text (one entry a line, LF-ended,
// an optional CR before the LF, White_Space trimmed, empty lines skipped).
// Membership is exact byte equality.
//
// The entries are held as a trie packed into one array (a double array), so
// that a search grows a candidate one character at a time and learns at each
// step whether it is an entry and whether any entry goes on from it. A
// character of the Thai block is one step; any other byte of an entry is two.
// The list need not outlive the set. The array holds about one unit per
// distinct prefix (the built-in list packs into some 200,000 units of 8 bytes);
// a list that would need 2^31 units ends the program.
class WordSet {
 public:
  explicit WordSet(std::string_view list);

  bool contains(std::string_view word) const;
  std::size_t size() const { return size_; }

  // A position in the trie: the text walked so far from start().
  using State = std::uint32_t;
  State start() const { return 0; }
  // Walks on by one character (a surrogate or a value beyond U+10FFFF counts as
  // U+FFFD); false when no entry begins with the text so far and `c`, and then
  // `s` is no longer a usable position.
  bool step(State& s, char32_t c) const {
    if (c >= 0x0E00 && c <= 0x0E7F) return step_symbol(s, c - 0x0E00);
    return step_other(s, c);
  }
  // Whether the text walked to `s` is an entry.
  bool is_word(State s) const { return (units_[s].base & ENTRY_BIT) != 0; }

 private:
  static constexpr std::uint32_t ENTRY_BIT = 0x80000000u;
  static constexpr std::uint32_t FREE = 0xFFFFFFFFu;
  static constexpr std::uint32_t NO_PARENT = 0xFFFFFFFEu;  // the root's check
  static constexpr std::uint32_t ESCAPE = 0x80;            // the next symbol is a raw byte
  static constexpr std::uint32_t SYMBOLS = 256;
  struct Unit {
    std::uint32_t base;   // children at base + symbol | ENTRY_BIT
    std::uint32_t check;  // the parent's index, FREE or NO_PARENT
  };
  bool step_symbol(State& s, std::uint32_t symbol) const {
    const State t = (units_[s].base & ~ENTRY_BIT) + symbol;
    if (units_[t].check != s) return false;
    s = t;
    return true;
  }
  bool step_other(State& s, char32_t c) const;
  bool step_bytes(State& s, std::string_view bytes) const;

  std::vector<Unit> units_;  // every base + symbol stays inside
  std::size_t size_ = 0;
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
