#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "sha.h"

static void BM_Sha256_64MiB(benchmark::State& state) {
  std::vector<std::uint8_t> data(64u << 20);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 131u);
  for (auto _ : state) benchmark::DoNotOptimize(vel::sha256(data));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.size());
}
BENCHMARK(BM_Sha256_64MiB)->Unit(benchmark::kMillisecond);
