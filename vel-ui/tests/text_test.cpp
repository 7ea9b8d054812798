#include "text/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "embed/thai_words.h"
#include "unicode.h"

namespace {

using vel::ui::segment_thai;
using vel::ui::WordSet;
using Breaks = std::vector<std::size_t>;

std::u32string thai(std::string_view utf8) { return vel::ui::decode_utf8(utf8); }

// Thai letters by role, so that the cases read as shapes rather than words.
const std::string KO = "\u0E01", KHO = "\u0E02", NGO = "\u0E07", MO = "\u0E21", NO = "\u0E19";
const std::string SARA_A = "\u0E30", SARA_AA = "\u0E32", SARA_E = "\u0E40", MAI_EK = "\u0E48";

TEST(SegmentThai, SmallWordList) {
  const std::string list = KO + KHO + "\n" +              // word A: two clusters
                           NGO + MO + "\r\n" +            // word B, CRLF line
                           "  " + NO + SARA_AA + " \n" +  // word C, trimmed
                           "\n" +                         // empty line skipped
                           KO + " " + KHO + "\n" +        // holds a space: never matches
                           KO + "." + KHO + ".\n";        // holds full stops: never matches
  const WordSet words(list);
  EXPECT_EQ(words.size(), 5u);

  struct Case {
    const char* what;
    std::string run;
    Breaks breaks;
  };
  const Case cases[] = {
      {"one word", KO + KHO, {}},
      {"two words", KO + KHO + NGO + MO, {2}},
      {"all unknown clusters stay one piece", MO + MO + MO, {}},
      {"word then two unknown clusters", KO + KHO + MO + MO, {2}},
      {"two unknown clusters then a word", MO + MO + KO + KHO, {2}},
      {"unknown between words", KO + KHO + MO + NGO + MO, {2, 3}},
      {"trimmed entry matches", NO + SARA_AA + KO + KHO, {2}},
      {"following vowel never starts a cluster", KO + SARA_A + KO + KHO, {2}},
      {"tone mark stays on its letter", KO + KHO + MAI_EK + NGO + MO, {3}},
      {"leading vowel keeps the next letter", KO + KHO + SARA_E + KO + KHO, {2}},
      {"entry with a space never matches", KO + " " + KHO, {}},
      {"single character", KO, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(segment_thai(thai(c.run), words), c.breaks) << c.what;
}

TEST(WordSet, MembershipIsExactBytes) {
  // Entries mixing Thai letters with other bytes, broken sequences among them:
  // a Thai letter and the bytes that merely begin one must never be confused.
  const std::string entries[] = {
      KO,                      // one Thai letter
      "ab",                    // ASCII only
      "\xE0\xB8",              // the first two bytes of a Thai letter
      KO + "\xFF",             // a Thai letter, then a byte that is no UTF-8
      "\xE0\xA0\x80",          // U+0800: same lead byte as the Thai block
      "\xE0\xB8\xC1",          // a Thai lead pair before a non-continuation byte
      KO + "a" + KHO,          // letters around an ASCII one
      "\xE0\xB8\xE0\xB8\x81",  // a broken pair, then a whole letter
  };
  std::string list;
  for (const std::string& e : entries) list += e + "\n";
  const WordSet words(list);
  EXPECT_EQ(words.size(), std::size(entries));
  for (const std::string& e : entries) EXPECT_TRUE(words.contains(e)) << e;

  const std::string absent[] = {
      "",
      "a",
      "abc",
      "\xE0",
      KO + KO,
      KHO,
      KO + "a",
      "\xE0\xB8\x80",
      "\xE0\xB8\xC1\x81",
      KO + "\xFE",
      "\xE0\xA0",
      "\xE0\xB8" + KHO,
      "b",
      KO + "a" + KHO + "a",
  };
  for (const std::string& a : absent) EXPECT_FALSE(words.contains(a)) << a;

  // Walking characters reaches the same entries as bytes: U+0E01 'a' U+0E02 is
  // one, and the walk stops as soon as nothing goes on.
  WordSet::State s = words.start();
  ASSERT_TRUE(words.step(s, U'\u0E01'));
  EXPECT_TRUE(words.is_word(s));
  ASSERT_TRUE(words.step(s, U'a'));
  EXPECT_FALSE(words.is_word(s));
  ASSERT_TRUE(words.step(s, U'\u0E02'));
  EXPECT_TRUE(words.is_word(s));
  EXPECT_FALSE(words.step(s, U'\u0E02'));
  s = words.start();
  EXPECT_TRUE(words.step(s, U'\u0800'));
  EXPECT_TRUE(words.is_word(s));
  s = words.start();
  EXPECT_FALSE(words.step(s, U'\u0E03'));
}

TEST(SegmentThai, LeadingVowelAndFollowingClassNeverBreak) {
  // Each cluster is a word, and so is every single letter: breaks fall at cluster
  // edges only, never before a following-class character or after a leading vowel.
  std::string list = SARA_E + KO + "\n" + KO + SARA_A + "\n" + KO + MAI_EK + "\u0E2F\u0E46\n" + KO +
                     "\u0E45\n" + SARA_E + "\n" + KO + "\n";
  const WordSet words(list);
  const std::u32string run =
      thai(SARA_E + KO + KO + SARA_A + KO + MAI_EK + "\u0E2F" + "\u0E46" + KO + "\u0E45");
  // Clusters: [e ko] [ko a] [ko mai-ek paiyannoi maiyamok] [ko lakkhangyao]
  EXPECT_EQ(segment_thai(run, words), (Breaks{2, 4, 8}));
}

TEST(SegmentThai, TiesPreferWordsAndTheEarliestStart) {
  const std::string A = KO, B = KHO, C = NGO;
  struct Case {
    const char* what;
    std::string list, run;
    Breaks breaks;
  };
  const Case cases[] = {
      {"one word beats two (cost 1 < 2)",
       A + B + C + "\n" + A + "\n" + B + C + "\n",
       A + B + C,
       {}},
      {"two words, one break", A + "\n" + B + C + "\n", A + B + C, {1}},
      // AB+C and A+BC cost 2 each: the step into the end found first (from A) stays.
      {"equal words: the earlier start stays",
       A + B + "\n" + C + "\n" + A + "\n" + B + C + "\n",
       A + B + C,
       {1}},
      // unknown A + word BC and word AB + unknown C cost 101 each: the word step into
      // the end came first, and an unknown step replaces only a dearer one.
      {"equal cost: an unknown cluster never replaces a word",
       A + B + "\n" + B + C + "\n",
       A + B + C,
       {1}},
  };
  for (const auto& c : cases) {
    const WordSet words(c.list);
    EXPECT_EQ(segment_thai(thai(c.run), words), c.breaks) << c.what;
  }
}

TEST(SegmentThai, WindowOfThirtyTwoCharacters) {
  // The window counts characters (three bytes each here). Each run holds one
  // entry beside one more letter, so whether the entry is found shows as a break.
  std::string mo32, ko33;
  for (int i = 0; i < 32; ++i) mo32 += MO, ko33 += KO;
  ko33 += KO;
  const std::string list = mo32 + "\n" + ko33 + "\n";
  const WordSet words(list);
  struct Case {
    const char* what;
    std::string run;
    Breaks breaks;
  };
  const Case cases[] = {
      {"32 characters, then one more", mo32 + KO, {32}},
      {"one, then 32 characters", KO + mo32, {1}},
      {"33 characters are never found", ko33 + KO, {}},
      {"nor after another letter", KO + ko33, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(segment_thai(thai(c.run), words), c.breaks) << c.what;
}

TEST(SegmentThai, BuiltInList) {
  const auto& words = vel::ui::THAI_WORDS();
  EXPECT_EQ(&words, &vel::ui::THAI_WORDS());  // built once
  EXPECT_EQ(words.size(), 51682u);
  // "ภาษาไทย" is itself an entry: the one longer word wins over ภาษา + ไทย.
  EXPECT_EQ(segment_thai(thai("\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22")), Breaks{});
  // "ภาษาไทยสวัสดี": the entry, then สวัสดี.
  EXPECT_EQ(segment_thai(thai("\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22\u0E2A\u0E27\u0E31\u0E2A"
                              "\u0E14\u0E35")),
            Breaks{7});
  // "สวัสดีครับ" = สวัสดี + ครับ
  EXPECT_EQ(segment_thai(thai("\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A")),
            Breaks{6});
}

TEST(SegmentThai, LongRunStaysLinearAndSound) {
  std::u32string run;
  for (int i = 0; i < 20000; ++i) run += thai(i % 3 ? KO + KHO : MO);
  const std::string list = KO + KHO + "\n";
  const WordSet words(list);
  const Breaks b = segment_thai(run, words);
  ASSERT_FALSE(b.empty());
  for (std::size_t i = 1; i < b.size(); ++i) ASSERT_LT(b[i - 1], b[i]);
  EXPECT_LT(b.back(), run.size());
  EXPECT_GT(b.front(), 0u);
}

// The search without the early stop, over a plain set: what the pruned search must equal.
Breaks reference(const std::u32string& run, const std::unordered_set<std::u32string>& words) {
  auto following = [](char32_t c) {
    return (c >= 0x0E30 && c <= 0x0E3A) || c == 0x0E45 || (c >= 0x0E46 && c <= 0x0E4E) ||
           c == 0x0E2F;
  };
  std::vector<std::size_t> bounds{0};
  for (std::size_t i = 1; i < run.size(); ++i)
    if (!following(run[i]) && !(run[i - 1] >= 0x0E40 && run[i - 1] <= 0x0E44)) bounds.push_back(i);
  bounds.push_back(run.size());
  const std::size_t m = bounds.size() - 1;
  std::vector<unsigned long long> cost(m + 1, ~0ull);
  std::vector<std::size_t> prev(m + 1, 0);
  std::vector<bool> word(m + 1, false);
  cost[0] = 0;
  for (std::size_t a = 0; a < m; ++a) {
    if (cost[a] + 100 < cost[a + 1])
      cost[a + 1] = cost[a] + 100, prev[a + 1] = a, word[a + 1] = false;
    for (std::size_t b = a + 1; b <= m && bounds[b] - bounds[a] <= 32; ++b) {
      if (!words.count(run.substr(bounds[a], bounds[b] - bounds[a]))) continue;
      if (cost[a] + 1 < cost[b] || (cost[a] + 1 == cost[b] && !word[b]))
        cost[b] = cost[a] + 1, prev[b] = a, word[b] = true;
    }
  }
  std::vector<std::pair<std::size_t, bool>> steps;
  for (std::size_t at = m; at; at = prev[at])
    steps.insert(steps.begin(), {bounds[prev[at]], word[at]});
  Breaks out;
  for (std::size_t k = 1; k < steps.size(); ++k)
    if (steps[k].second || steps[k - 1].second) out.push_back(steps[k].first);
  return out;
}

// The list read the plain way: LF lines, a CR before the LF dropped, White_Space
// trimmed per character, empty lines skipped.
std::unordered_set<std::u32string> plain_set(std::string_view list) {
  std::unordered_set<std::u32string> set;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find('\n', start);
    if (end == std::string_view::npos) end = list.size();
    std::u32string line = vel::ui::decode_utf8(list.substr(start, end - start));
    if (end < list.size() && !line.empty() && line.back() == U'\r') line.pop_back();
    while (!line.empty() && vel::ui::is_white_space(line.back())) line.pop_back();
    std::size_t lead = 0;
    while (lead < line.size() && vel::ui::is_white_space(line[lead])) ++lead;
    if (lead < line.size()) set.insert(line.substr(lead));
    start = end + 1;
  }
  return set;
}

TEST(SegmentThai, EarlyStopChangesNoResult) {
  // A tiny alphabet makes words, prefixes of words and near misses collide often;
  // leading vowels and following marks make clusters of several characters.
  char32_t alphabet[] = {0x0E01, 0x0E02, 0x0E32, 0x0E40, 0x0E48};
  // Padding the list may carry around an entry, and characters that keep an entry
  // from ever matching.
  const char* const pads[] = {"", "", " ", "\t", "\r", "\xC2\xA0", "\xE3\x80\x80"};
  const char* const inner[] = {" ", ".", "\xE2\x80\x8B"};
  std::mt19937 rng(1);
  for (int round = 0; round < 400; ++round) {
    // Some rounds hold a letter of another width, which the search takes through
    // its slower copying path.
    alphabet[1] = round % 4 == 3 ? (round % 8 == 3 ? U'a' : U'\u00E9') : 0x0E02;
    std::string list;
    std::vector<std::u32string> picked;
    for (int w = 0; w < 12; ++w) {
      std::u32string word;
      // Now and then an entry around the 32-character window, so that the window
      // and the early stop meet.
      const std::size_t len = rng() % 8 == 0 ? 30 + rng() % 5 : 1 + rng() % 6;
      while (word.size() < len) word += alphabet[rng() % (rng() % 4 == 0 ? 1 : 5)];
      picked.push_back(word);
      std::string text = vel::ui::encode_utf8(word);
      if (rng() % 10 == 0)
        text.insert(vel::ui::encode_utf8(word.substr(0, rng() % word.size())).size(),
                    inner[rng() % 3]);
      list += pads[rng() % 7] + text + pads[rng() % 7] + (rng() % 5 ? "\n" : "\r\n");
      if (rng() % 6 == 0) list += vel::ui::encode_utf8(picked[rng() % picked.size()]) + "\n";
    }
    if (rng() % 2) list.pop_back();  // the last line may lack its LF
    const WordSet words(list);
    const auto set = plain_set(list);
    ASSERT_EQ(words.size(), set.size());
    for (int r = 0; r < 5; ++r) {
      std::u32string run;
      for (std::size_t len = 1 + rng() % 80; run.size() < len;) {
        if (rng() % 2)
          run += picked[rng() % picked.size()];
        else
          run += alphabet[rng() % 5];
      }
      ASSERT_EQ(segment_thai(run, words), reference(run, set)) << vel::ui::encode_utf8(run);
    }
  }
}

TEST(SegmentThai, BuiltInListAgreesOnATableOfTexts) {
  // Real sentences, the edges of the block, digits and marks that begin no
  // cluster, and letters from outside the block, which the search walks as bytes.
  const auto blob = vel::embedded::thai_words();
  const auto set =
      plain_set(std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()));
  const std::u32string runs[] = {
      U"\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22\u0E40\u0E1B\u0E47\u0E19\u0E20\u0E32\u0E29\u0E32"
      U"\u0E17\u0E35\u0E48\u0E2A\u0E27\u0E22\u0E07\u0E32\u0E21",  // ภาษาไทยเป็นภาษาที่สวยงาม
      U"\u0E01\u0E23\u0E38\u0E07\u0E40\u0E17\u0E1E\u0E21\u0E2B\u0E32\u0E19\u0E04\u0E23",  // กรุงเทพมหานคร
      U"\u0E44\u0E1B\u0E44\u0E2B\u0E19\u0E21\u0E32\u0E44\u0E2B\u0E19\u0E46\u0E01\u0E47\u0E44\u0E14"
      U"\u0E49",
      U"\u0E00\u0E01\u0E7F\u0E02\u0E5B\u0E5C\u0E01\u0E32",  // unassigned and last code points
      U"\u0E51\u0E52\u0E53\u0E01\u0E32\u0E23\u0E2F\u0E2F",  // digits, a paiyannoi run
      U"\u0E01a\u0E32\u0E23\u00E9\u0E01\U0001F600\u0E32",   // letters outside the block
      U"\u0E01\u0E32\u0E23\xD800\u0E01\u0E32\u0E23",        // a surrogate reads as U+FFFD
      U"\u0E01 \u0E02\u0E01.\u0E04.",  // space and full stops of phrase entries
  };
  for (const std::u32string& run : runs)
    EXPECT_EQ(segment_thai(run), reference(run, set)) << vel::ui::encode_utf8(run);
}

TEST(SegmentThai, BuiltInListAgreesWithAPlainSearch) {
  // Deep prefix chains and a full table: runs glued from entries, halves of entries
  // and stray clusters, so that candidates often run past the end of a word.
  const auto blob = vel::embedded::thai_words();
  const std::string_view list(reinterpret_cast<const char*>(blob.data()), blob.size());
  const auto set = plain_set(list);
  ASSERT_EQ(vel::ui::THAI_WORDS().size(), set.size());
  std::vector<std::u32string> entries;
  for (const auto& w : set) {
    bool block = true;
    for (char32_t c : w) block &= c >= 0x0E00 && c <= 0x0E7F;
    if (block) entries.push_back(w);
  }
  std::sort(entries.begin(), entries.end());
  std::mt19937 rng(5);
  for (int round = 0; round < 300; ++round) {
    std::u32string run;
    for (std::size_t len = 1 + rng() % 120; run.size() < len;) {
      const std::u32string& w = entries[rng() % entries.size()];
      switch (rng() % 3) {
        case 0:
          run += w;
          break;
        case 1:
          run += w.substr(0, 1 + w.size() / 2);
          break;
        default:
          run += static_cast<char32_t>(0x0E01 + rng() % 0x2E);
      }
    }
    ASSERT_EQ(segment_thai(run), reference(run, set)) << vel::ui::encode_utf8(run);
  }
}

}  // namespace

namespace {

using vel::ui::break_positions;

const std::string THAI_WORD = "\u0E44\u0E17\u0E22";  // three characters, one word, no break inside

TEST(BreakPositions, Rules) {
  struct Case {
    std::string text;
    Breaks breaks;
  };
  const std::vector<Case> cases = {
      {"ab cd", {3}},
      {" a", {1}},          // after leading white space
      {"a ", {}},           // white space at the end: nothing follows
      {"a\u00A0b", {2}},    // no-break space counts as white space here
      {"a\u3000\tb", {3}},  // the whole run of white space
      {"a-b", {2}},
      {"a--b", {2, 3}},
      {"a- b", {3}},  // hyphen before a space: only the space breaks
      {"a/b/", {2}},  // a trailing slash has no next character
      {"a-", {}},
      {"a-\uFDD0", {2}},  // an edge mark is an ordinary character
      {"a\nb", {1, 2}},   // both sides of a line feed
      {"\n", {0, 1}},
      {"\n\n", {0, 1, 2}},
      {"a" + THAI_WORD, {1}},                  // Latin to Thai
      {THAI_WORD + "a", {3}},                  // Thai to Latin
      {THAI_WORD + " .", {4}},                 // white space after Thai breaks by itself
      {"a " + THAI_WORD + THAI_WORD, {2, 5}},  // Thai word edges, offset by the run start
      {"", {}},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(break_positions(thai(k.text)), k.breaks) << k.text;
  }
}

// The characters around a Thai run that keep it on the line with them, and
// their neighbours that do not.
TEST(BreakPositions, ThaiRunEdges) {
  struct Case {
    std::string c;
    bool before_thai;  // c + Thai, else Thai + c
    bool breaks;
  };
  const std::vector<Case> cases = {
      {"\"", true, false},
      {"'", true, false},
      {"(", true, false},
      {"[", true, false},
      {"{", true, false},
      {"<", true, true},
      {")", true, true},
      {".", true, true},
      {"!", false, false},
      {"\"", false, false},
      {"'", false, false},
      {")", false, false},
      {",", false, false},
      {".", false, false},
      {":", false, false},
      {";", false, false},
      {"?", false, false},
      {"]", false, false},
      {"}", false, false},
      {"\u2026", false, false},
      // Thai characters themselves, so inside the run: they never start a cluster
      {"\u0E46", false, false},
      {"\u0E2F", false, false},
      {"(", false, true},
      {"[", false, true},
      {"-", false, true},
      {"<", false, true},
  };
  for (const Case& k : cases) {
    const std::string text = k.before_thai ? k.c + THAI_WORD : THAI_WORD + k.c;
    const std::size_t edge = k.before_thai ? 1 : 3;
    const Breaks got = break_positions(thai(text));
    EXPECT_EQ(std::find(got.begin(), got.end(), edge) != got.end(), k.breaks) << text;
  }
}

}  // namespace
