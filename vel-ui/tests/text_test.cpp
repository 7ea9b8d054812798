#include "text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_set>
#include <vector>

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
  const std::string list = KO + KHO + "\n" +           // word A: two clusters
                           NGO + MO + "\r\n" +         // word B, CRLF line
                           "  " + NO + SARA_AA + " \n" +  // word C, trimmed
                           "\n" +                      // empty line skipped
                           KO + " " + KHO + "\n" +     // holds a space: never matches
                           KO + "." + KHO + ".\n";     // holds full stops: never matches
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

TEST(SegmentThai, LeadingVowelAndFollowingClassNeverBreak) {
  // Each cluster is a word, and so is every single letter: breaks fall at cluster
  // edges only, never before a following-class character or after a leading vowel.
  std::string list = SARA_E + KO + "\n" + KO + SARA_A + "\n" + KO + MAI_EK + "\u0E2F\u0E46\n" + KO +
                     "\u0E45\n" + SARA_E + "\n" + KO + "\n";
  const WordSet words(list);
  const std::u32string run = thai(SARA_E + KO + KO + SARA_A + KO + MAI_EK + "\u0E2F" + "\u0E46" +
                                  KO + "\u0E45");
  // Clusters: [e ko] [ko a] [ko mai-ek paiyannoi maiyamok] [ko lakkhangyao]
  EXPECT_EQ(segment_thai(run, words), (Breaks{2, 4, 8}));
}

TEST(SegmentThai, TiesPreferWordsAndTheEarliestStart) {
  // ABC is a word, and so are A and BC: one word beats two (cost 1 < 2).
  const std::string list = KO + KHO + NGO + "\n" + KO + "\n" + KHO + NGO + "\n";
  EXPECT_EQ(segment_thai(thai(KO + KHO + NGO), WordSet(list)), Breaks{});
  // Only A and BC: two words, one break.
  const std::string list2 = KO + "\n" + KHO + NGO + "\n";
  const WordSet two(list2);
  EXPECT_EQ(segment_thai(thai(KO + KHO + NGO), two), Breaks{1});
}

TEST(SegmentThai, WindowOfThirtyTwoCharacters) {
  std::string mo32, ko33;
  for (int i = 0; i < 32; ++i) mo32 += MO, ko33 += KO;
  ko33 += KO;
  const std::string list = mo32 + "\n" + ko33 + "\n" + KHO + "\n";
  const WordSet words(list);
  EXPECT_EQ(segment_thai(thai(mo32 + KHO), words), Breaks{32});  // 32 characters are found
  EXPECT_EQ(segment_thai(thai(ko33 + KHO), words), Breaks{33});  // 33 are not: one unknown piece
  EXPECT_EQ(segment_thai(thai(KHO + ko33), words), Breaks{1});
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
    if (cost[a] + 100 < cost[a + 1]) cost[a + 1] = cost[a] + 100, prev[a + 1] = a, word[a + 1] = false;
    for (std::size_t b = a + 1; b <= m && bounds[b] - bounds[a] <= 32; ++b) {
      if (!words.count(run.substr(bounds[a], bounds[b] - bounds[a]))) continue;
      if (cost[a] + 1 < cost[b] || (cost[a] + 1 == cost[b] && !word[b]))
        cost[b] = cost[a] + 1, prev[b] = a, word[b] = true;
    }
  }
  std::vector<std::pair<std::size_t, bool>> steps;
  for (std::size_t at = m; at; at = prev[at]) steps.insert(steps.begin(), {bounds[prev[at]], word[at]});
  Breaks out;
  for (std::size_t k = 1; k < steps.size(); ++k)
    if (steps[k].second || steps[k - 1].second) out.push_back(steps[k].first);
  return out;
}

TEST(SegmentThai, EarlyStopChangesNoResult) {
  // A tiny alphabet makes words, prefixes of words and near misses collide often.
  const char32_t alphabet[] = {0x0E01, 0x0E02, 0x0E32, 0x0E40, 0x0E48};
  std::mt19937 rng(1);
  for (int round = 0; round < 200; ++round) {
    std::unordered_set<std::u32string> set;
    std::string list;
    for (int w = 0; w < 12; ++w) {
      std::u32string word;
      for (std::size_t len = 1 + rng() % 6; word.size() < len;) word += alphabet[rng() % 5];
      set.insert(word);
      list += vel::ui::encode_utf8(word) + "\n";
    }
    const WordSet words(list);
    std::u32string run;
    for (std::size_t len = 1 + rng() % 40; run.size() < len;) run += alphabet[rng() % 5];
    ASSERT_EQ(segment_thai(run, words), reference(run, set)) << vel::ui::encode_utf8(run);
  }
}

}  // namespace
