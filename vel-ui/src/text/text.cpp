#include "text/text.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "embed/thai_words.h"
#include "unicode.h"

namespace vel::ui {

WordSet::WordSet(std::string_view list) {
  slots_.assign(1u << 16, Slot{0, 0});
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find('\n', start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view line = list.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_white_space(line);
    if (!line.empty()) {
      // Every proper prefix (at character edges) is marked, so that a search can
      // stop growing a candidate as soon as no entry starts with it.
      std::uint64_t h = SEED;
      std::size_t pos = 0;
      while (pos < line.size()) {
        const std::size_t from = pos;
        next_code_point(line, pos);
        h = extend(h, line.substr(from, pos - from));
        if (pos < line.size()) find_or_add(h, line.substr(0, pos), false)->entry |= PREFIX_BIT;
      }
      find_or_add(h, line, true);
    }
    start = end + 1;
  }
}

WordSet::Slot* WordSet::find_or_add(std::uint64_t h, std::string_view word, bool is_word) {
  if (2 * (used_ + 1) > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  Slot* prefix_only = nullptr;
  std::size_t i = h & mask;
  for (; slots_[i].used(); i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (s.hash != h) continue;
    if (!is_word) return &s;  // a prefix mark may sit on any slot of its hash
    const std::uint32_t e = s.index();
    if (e && entries_[e - 1] == word) return &s;
    if (!e && !prefix_only) prefix_only = &s;
  }
  if (is_word) entries_.push_back(word);
  const std::uint32_t entry = is_word ? static_cast<std::uint32_t>(entries_.size()) : 0;
  if (prefix_only) {
    prefix_only->entry |= entry;
    return prefix_only;
  }
  ++used_;
  slots_[i] = Slot{h, entry | USED_BIT};
  return &slots_[i];
}

void WordSet::grow() {
  std::vector<Slot> old(slots_.size() * 2, Slot{0, 0});
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (!s.used()) continue;
    std::size_t i = s.hash & mask;
    while (slots_[i].used()) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

WordSet::Found WordSet::lookup(std::string_view text, std::uint64_t h) const {
  Found found{false, false};
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = h & mask; slots_[i].used(); i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.hash != h) continue;
    found.prefix |= (s.entry & PREFIX_BIT) != 0;
    const std::uint32_t e = s.index();
    if (e && entries_[e - 1] == text) found.word = true;
  }
  return found;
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
  std::vector<std::size_t> bounds{0};
  for (std::size_t i = 1; i < n; ++i)
    if (!is_following(run[i]) && !is_leading_vowel(run[i - 1])) bounds.push_back(i);
  bounds.push_back(n);
  const std::size_t m = bounds.size() - 1;

  // Every character of the block is three bytes of UTF-8, so a candidate word is
  // a slice of the run's text: no per-lookup buffer, and the hash grows per cluster.
  std::string utf8;
  utf8.reserve(3 * n);
  for (char32_t c : run) append_utf8(utf8, c);
  const auto byte_at = [&](std::size_t char_index) { return 3 * char_index; };
  const std::string_view text = utf8;
  bool three_bytes = true;
  for (char32_t c : run) three_bytes &= c >= 0x800 && c <= 0xFFFF && (c < 0xD800 || c > 0xDFFF);

  // 2. Nodes.
  std::vector<Node> nodes(m + 1);
  nodes[0].cost = 0;

  // 3. Search.
  std::string candidate;  // used only when the run holds characters outside the block
  for (std::size_t a = 0; a < m; ++a) {
    const std::uint32_t unknown = add_cost(nodes[a].cost, UNKNOWN_COST);
    if (unknown < nodes[a + 1].cost) nodes[a + 1] = Node{a, unknown, false};

    const std::uint32_t word_cost = add_cost(nodes[a].cost, WORD_COST);
    std::uint64_t h = WordSet::hash({});
    candidate.clear();
    for (std::size_t b = a + 1; b <= m && bounds[b] - bounds[a] <= MAX_WORD_CHARS; ++b) {
      std::string_view piece, word;
      if (three_bytes) {
        piece = text.substr(byte_at(bounds[b - 1]), byte_at(bounds[b]) - byte_at(bounds[b - 1]));
        word = text.substr(byte_at(bounds[a]), byte_at(bounds[b]) - byte_at(bounds[a]));
      } else {
        const std::size_t before = candidate.size();
        for (std::size_t i = bounds[b - 1]; i < bounds[b]; ++i) append_utf8(candidate, run[i]);
        piece = std::string_view(candidate).substr(before);
        word = candidate;
      }
      h = WordSet::extend(h, piece);
      const WordSet::Found found = words.lookup(word, h);
      if (found.word) {
        Node& node = nodes[b];
        if (word_cost < node.cost || (word_cost == node.cost && !node.word))
          node = Node{a, word_cost, true};
      }
      if (!found.prefix) break;  // no longer entry starts with this candidate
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
