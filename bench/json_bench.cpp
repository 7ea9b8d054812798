// Reading a 20,000-entry manifest: our strict reader against nlohmann/json on the
// same text (nlohmann only parses to its tree; ours also builds the records).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "records.h"

namespace {

const std::string& manifest_text() {
  // Built once and shared, so both parsers read the same bytes.
  static const std::string text = [] {
    std::string t = R"({"version":"2026.12.21-1","server":"203.0.113.7:7777","files":[)";
    for (int i = 0; i < 20000; ++i) {
      if (i) t += ',';
      // Entry 205 becomes data/d5/file_205.pak. The size is computed in unsigned arithmetic, where
      // overflow is defined: entry 900 gives 2700, and from entry 4295 the product wraps past 2^32
      // first.
      t += R"({"p":"data/d)" + std::to_string(i % 100) + "/file_" + std::to_string(i) +
           R"(.pak","s":)" + std::to_string(1000003u * static_cast<unsigned>(i) % 900000000u) +
           R"(,"h":")";
      // Writes 64 hex digits. The step of 7 is odd, so each 16 in a row use every digit once;
      // entry 1 starts "f6d".
      for (int k = 0; k < 64; ++k) t += "0123456789abcdef"[(i * 31 + k * 7) & 15];
      t += "\"}";
    }
    t += "]}";
    return t;
  }();
  return text;
}

void BM_Manifest_Ours(benchmark::State& state) {
  for (auto _ : state) {
    // The parsed records die at the end of the iteration, so freeing them is timed, as with the
    // tree below.
    auto m = pax::parse_manifest(manifest_text());
    if (!m) state.SkipWithError(m.error().c_str());
    benchmark::DoNotOptimize(m);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(manifest_text().size()));
}

void BM_Manifest_Nlohmann(benchmark::State& state) {
  for (auto _ : state) {
    auto j = nlohmann::json::parse(manifest_text());
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(manifest_text().size()));
}

}  // namespace

BENCHMARK(BM_Manifest_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Manifest_Nlohmann)->Unit(benchmark::kMillisecond);
