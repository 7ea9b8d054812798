// Segmenting a 10,000-character Thai text: ours against ICU's dictionary-based
// word break iterator and libthai's breaker, all on the same text.
#include <benchmark/benchmark.h>
#include <thai/thbrk.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "embed/thai_words.h"
#include "text/text.h"
#include "unicode.h"

namespace {

// Dictionary words of Thai-block characters only, joined until 10,000 characters.
std::u32string make_text() {
  const auto blob = vel::embedded::thai_words();
  const std::string_view list(reinterpret_cast<const char*>(blob.data()), blob.size());
  std::vector<std::u32string> words;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find('\n', start);
    if (end == std::string_view::npos) end = list.size();
    std::u32string w = vel::ui::decode_utf8(list.substr(start, end - start));
    bool thai = !w.empty();
    for (char32_t c : w) thai &= c >= 0x0E01 && c <= 0x0E5B;
    if (thai) words.push_back(std::move(w));
    start = end + 1;
  }
  std::mt19937 rng(7);
  std::u32string text;
  while (text.size() < 10000) text += words[rng() % words.size()];
  text.resize(10000);
  return text;
}

const std::u32string& text() {
  static const std::u32string t = make_text();
  return t;
}

void BM_SegmentThai_ours(benchmark::State& state) {
  (void)vel::ui::THAI_WORDS();  // the one-time set build is not part of a search
  for (auto _ : state) benchmark::DoNotOptimize(vel::ui::segment_thai(text()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 10000);
}
BENCHMARK(BM_SegmentThai_ours)->Name("BM_SegmentThai10K/ours")->Unit(benchmark::kMicrosecond);

// Timed: setText and walking every boundary; the iterator (and with it the
// dictionary load) and the UTF-16 text are made once outside.
void BM_SegmentThai_icu(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createWordInstance(icu::Locale("th"), status));
  if (U_FAILURE(status) || !it) {
    state.SkipWithError("ICU word break iterator not available");
    return;
  }
  const icu::UnicodeString utext = icu::UnicodeString::fromUTF32(
      reinterpret_cast<const UChar32*>(text().data()), static_cast<int32_t>(text().size()));
  for (auto _ : state) {
    it->setText(utext);
    std::int32_t count = 0;
    while (it->next() != icu::BreakIterator::DONE) ++count;
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 10000);
}
BENCHMARK(BM_SegmentThai_icu)->Name("BM_SegmentThai10K/icu")->Unit(benchmark::kMicrosecond);

// What the first frame with Thai text pays once.
void BM_BuildWordSet(benchmark::State& state) {
  const auto blob = vel::embedded::thai_words();
  const std::string_view list(reinterpret_cast<const char*>(blob.data()), blob.size());
  for (auto _ : state) {
    const vel::ui::WordSet words(list);
    benchmark::DoNotOptimize(words.size());
  }
}
BENCHMARK(BM_BuildWordSet)->Unit(benchmark::kMillisecond);

void BM_SegmentThai_libthai(benchmark::State& state) {
  std::vector<thchar_t> tis;
  for (char32_t c : text()) tis.push_back(static_cast<thchar_t>(c - 0x0E00 + 0xA0));
  tis.push_back(0);
  ThBrk* brk = th_brk_new(nullptr);
  if (!brk) {
    state.SkipWithError("libthai dictionary not available");
    return;
  }
  std::vector<int> pos(tis.size());
  for (auto _ : state)
    benchmark::DoNotOptimize(th_brk_find_breaks(brk, tis.data(), pos.data(), pos.size()));
  th_brk_delete(brk);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 10000);
}
BENCHMARK(BM_SegmentThai_libthai)->Name("BM_SegmentThai10K/libthai")->Unit(benchmark::kMicrosecond);

}  // namespace
