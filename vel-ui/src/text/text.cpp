#include "text/text.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "embed/thai_words.h"
#include "unicode.h"

namespace vel::ui {

namespace {

// Calls f(symbol) for each symbol of an entry's bytes, while f returns true: a
// well-formed character of the Thai block is its offset in the block, any
// other byte the escape followed by the byte. Reading is greedy from the
// front, so equal symbols mean equal bytes, and the UTF-8 of a run of whole
// characters reads as the symbols of its characters one after another.
template <class F>
bool for_each_symbol(std::string_view bytes, std::uint32_t escape, F&& f) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    if (i + 2 < n && b[i] == 0xE0 && (b[i + 1] == 0xB8 || b[i + 1] == 0xB9) &&
        (b[i + 2] & 0xC0) == 0x80) {
      if (!f(static_cast<std::uint32_t>(((b[i + 1] & 1u) << 6) | (b[i + 2] & 0x3Fu)))) return false;
      i += 3;
    } else {
      if (!f(escape) || !f(b[i])) return false;
      ++i;
    }
  }
  return true;
}

// The trie as it grows while the list is read: children as a linked list,
// except the root's, which are a table.
struct BuildTrie {
  struct Node {
    std::uint32_t first_child = 0;  // 0: none (the root is never a child)
    std::uint32_t next_sibling = 0;
    std::uint8_t symbol = 0;
    bool word = false;
  };
  std::vector<Node> nodes{Node{}};
  std::vector<std::uint32_t> root_children = std::vector<std::uint32_t>(256, 0);

  std::uint32_t child(std::uint32_t at, std::uint32_t symbol) {
    std::uint32_t* link = at == 0 ? &root_children[symbol] : nullptr;
    if (link && *link) return *link;
    if (!link) {
      for (std::uint32_t c = nodes[at].first_child; c; c = nodes[c].next_sibling)
        if (nodes[c].symbol == symbol) return c;
    }
    const auto id = static_cast<std::uint32_t>(nodes.size());
    Node node;
    node.symbol = static_cast<std::uint8_t>(symbol);
    if (link) {
      *link = id;
    } else {
      node.next_sibling = nodes[at].first_child;
      nodes[at].first_child = id;
    }
    nodes.push_back(node);
    return id;
  }
};

}  // namespace

WordSet::WordSet(std::string_view list) {
  BuildTrie trie;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find('\n', start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view line = list.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_white_space(line);
    if (!line.empty()) {
      std::uint32_t at = 0;
      for_each_symbol(line, ESCAPE, [&](std::uint32_t symbol) {
        at = trie.child(at, symbol);
        return true;
      });
      if (!trie.nodes[at].word) {
        trie.nodes[at].word = true;
        ++size_;
      }
    }
    start = end + 1;
  }

  // Packing, breadth first: each node's children go to the first base at which
  // every one of their slots is free.
  units_.assign(SYMBOLS, Unit{0, FREE});
  units_[0] = Unit{0, NO_PARENT};
  std::size_t first_free = 1;  // no free unit lies below it, or none worth trying
  std::vector<std::pair<std::uint32_t, std::uint32_t>> queue{{0, 0}};  // (trie node, unit)
  std::vector<std::pair<std::uint32_t, std::uint32_t>> kids;           // (symbol, trie node)
  for (std::size_t q = 0; q < queue.size(); ++q) {
    const auto [node, unit] = queue[q];
    kids.clear();
    if (node == 0) {
      for (std::uint32_t sym = 0; sym < SYMBOLS; ++sym)
        if (trie.root_children[sym]) kids.emplace_back(sym, trie.root_children[sym]);
    } else {
      for (std::uint32_t c = trie.nodes[node].first_child; c; c = trie.nodes[c].next_sibling)
        kids.emplace_back(trie.nodes[c].symbol, c);
      std::sort(kids.begin(), kids.end());
    }
    std::uint32_t base = 0;
    if (!kids.empty()) {
      // The search starts at first_free, which moves on to the first free unit
      // seen, or past a stretch that was nearly full, so that no later search
      // wades through the packed front of the array again.
      const std::uint32_t first_symbol = kids.front().first;
      std::size_t p = std::max<std::size_t>(first_free, first_symbol + 1);
      std::size_t used_seen = 0;
      bool seen_free = false;
      for (;; ++p) {
        if (p + SYMBOLS > units_.size()) {
          if (p + SYMBOLS >= ENTRY_BIT) std::abort();  // bases must stay below ENTRY_BIT
          units_.resize(std::max(p + SYMBOLS, 2 * units_.size()), Unit{0, FREE});
        }
        const Unit* at = units_.data() + (p - first_symbol);
        if (at[first_symbol].check != FREE) {
          ++used_seen;
          continue;
        }
        if (!seen_free) {
          first_free = p;
          seen_free = true;
        }
        auto k = kids.begin() + 1;
        while (k != kids.end() && at[k->first].check == FREE) ++k;
        if (k == kids.end()) {
          base = static_cast<std::uint32_t>(p - first_symbol);
          break;
        }
      }
      if (20 * used_seen >= 19 * (p - first_free + 1)) first_free = p;
      for (const auto& [sym, child] : kids) {
        units_[base + sym].check = unit;
        queue.emplace_back(child, base + sym);
      }
    }
    units_[unit].base = base | (trie.nodes[node].word ? ENTRY_BIT : 0);
  }
  // Trailing free units are dropped, keeping room for every base + symbol.
  std::size_t keep = SYMBOLS;
  for (std::size_t i = units_.size(); i-- > 0;) {
    if (units_[i].check != FREE) {
      keep = std::max(keep, i + 1);
      break;
    }
  }
  for (const Unit& u : units_) keep = std::max<std::size_t>(keep, (u.base & ~ENTRY_BIT) + SYMBOLS);
  units_.resize(keep);
  units_.shrink_to_fit();
}

bool WordSet::contains(std::string_view word) const {
  State s = start();
  return for_each_symbol(word, ESCAPE,
                         [&](std::uint32_t symbol) { return step_symbol(s, symbol); }) &&
         is_word(s);
}

bool WordSet::step_bytes(State& s, std::string_view bytes) const {
  for (unsigned char b : bytes)
    if (!step_symbol(s, ESCAPE) || !step_symbol(s, b)) return false;
  return true;
}

bool WordSet::step_other(State& s, char32_t c) const {
  std::string bytes;  // at most four bytes: no allocation
  append_utf8(bytes, c);
  return step_bytes(s, bytes);
}

namespace {

WordSet init_thai_words() {
  const auto blob = vel::embedded::thai_words();
  return WordSet(std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()));
}

}  // namespace

const WordSet& THAI_WORDS() {
  static const WordSet words = init_thai_words();
  return words;
}

namespace {

constexpr bool is_following(char32_t c) {
  return (c >= 0x0E30 && c <= 0x0E3A) || c == 0x0E45 || (c >= 0x0E47 && c <= 0x0E4E) ||
         c == 0x0E46 || c == 0x0E2F;
}
constexpr bool is_leading_vowel(char32_t c) { return c >= 0x0E40 && c <= 0x0E44; }

constexpr std::size_t MAX_WORD_CHARS = 32;
constexpr std::uint32_t UNREACHED = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t UNKNOWN_COST = 100;
constexpr std::uint32_t WORD_COST = 1;

std::uint32_t add_cost(std::uint32_t a, std::uint32_t b) {
  return a > UNREACHED - b ? UNREACHED - 1 : a + b;
}

struct Node {
  std::size_t prev = 0;
  std::uint32_t cost = UNREACHED;
  bool word = false;
};

}  // namespace

std::vector<std::size_t> segment_thai(std::u32string_view run) {
  return segment_thai(run, THAI_WORDS());
}

std::vector<std::size_t> segment_thai(std::u32string_view run, const WordSet& words) {
  const std::size_t n = run.size();
  std::vector<std::size_t> breaks;
  if (n == 0) return breaks;

  // 1. Clusters.
  std::vector<std::size_t> bounds;
  bounds.reserve(n + 1);
  bounds.push_back(0);
  for (std::size_t i = 1; i < n; ++i)
    if (!is_following(run[i]) && !is_leading_vowel(run[i - 1])) bounds.push_back(i);
  bounds.push_back(n);
  const std::size_t m = bounds.size() - 1;

  // 2. Nodes.
  std::vector<Node> nodes(m + 1);
  nodes[0].cost = 0;

  // 3. Search: the candidate grows one cluster at a time along the trie, and
  // stops where no entry goes on.
  for (std::size_t a = 0; a < m; ++a) {
    const std::uint32_t unknown = add_cost(nodes[a].cost, UNKNOWN_COST);
    if (unknown < nodes[a + 1].cost) nodes[a + 1] = Node{a, unknown, false};

    const std::uint32_t word_cost = add_cost(nodes[a].cost, WORD_COST);
    WordSet::State s = words.start();
    for (std::size_t b = a + 1; b <= m && bounds[b] - bounds[a] <= MAX_WORD_CHARS; ++b) {
      bool goes_on = true;
      for (std::size_t i = bounds[b - 1]; goes_on && i < bounds[b]; ++i)
        goes_on = words.step(s, run[i]);
      if (!goes_on) break;
      if (words.is_word(s)) {
        Node& node = nodes[b];
        if (word_cost < node.cost || (word_cost == node.cost && !node.word))
          node = Node{a, word_cost, true};
      }
    }
  }

  // 4. Path, as (start boundary, word) from the end back to the start.
  struct Step {
    std::size_t start;
    bool word;
  };
  std::vector<Step> steps;
  for (std::size_t at = m; at != 0; at = nodes[at].prev)
    steps.push_back(Step{bounds[nodes[at].prev], nodes[at].word});

  // 5. Breaks: a step starts a new piece when it or the step before it is a word.
  for (std::size_t k = steps.size() - 1; k-- > 0;) {
    const Step& step = steps[k];
    const Step& before = steps[k + 1];
    if (step.word || before.word) breaks.push_back(step.start);
  }
  return breaks;
}

}  // namespace vel::ui

namespace vel::ui {

namespace {

bool is_thai_block(char32_t c) { return c >= 0x0E00 && c <= 0x0E7F; }

// No break between one of these and the Thai run after it.
bool is_opening_before_thai(char32_t c) {
  return c == U'"' || c == U'\'' || c == U'(' || c == U'[' || c == U'{';
}

// No break between a Thai run and one of these after it.
bool is_closing_after_thai(char32_t c) {
  switch (c) {
    case U'!':
    case U'"':
    case U'\'':
    case U')':
    case U',':
    case U'.':
    case U':':
    case U';':
    case U'?':
    case U']':
    case U'}':
    case 0x0E2F:
    case 0x0E46:
    case 0x2026:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::vector<std::size_t> break_positions(std::u32string_view chars) {
  std::vector<std::size_t> out;
  const std::size_t n = chars.size();
  std::size_t i = 0;
  while (i < n) {
    const char32_t c = chars[i];
    if (is_white_space(c)) {
      while (i < n && is_white_space(chars[i])) ++i;
      if (i < n) out.push_back(i);
      continue;
    }
    if (!is_thai_block(c)) {
      while (i < n && !is_white_space(chars[i]) && !is_thai_block(chars[i])) {
        if ((chars[i] == U'-' || chars[i] == U'/') && i + 1 < n && !is_white_space(chars[i + 1]))
          out.push_back(i + 1);
        ++i;
      }
      if (i < n && is_thai_block(chars[i]) && !(i > 0 && is_opening_before_thai(chars[i - 1])))
        out.push_back(i);
      continue;
    }
    std::size_t end = i;
    while (end < n && is_thai_block(chars[end])) ++end;
    for (std::size_t p : segment_thai(chars.substr(i, end - i))) out.push_back(i + p);
    if (end < n && !is_white_space(chars[end]) && !is_closing_after_thai(chars[end]))
      out.push_back(end);
    i = end;
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (chars[k] == U'\n') {
      out.push_back(k);
      out.push_back(k + 1);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace vel::ui
