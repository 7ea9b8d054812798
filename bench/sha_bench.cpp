// SHA-256 of 64 MiB: the automatic choice, each path, and OpenSSL for scale.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "sha.h"

namespace {

// Measures SHA-256 throughput by hashing one shared 64 MiB buffer through several implementations.
// The buffer is filled once and kept, so all of them see the same bytes. After its loop each
// benchmark passes its state to a common step that turns the iteration count into bytes processed.
const std::vector<std::uint8_t>& data() {
  static const std::vector<std::uint8_t> d = [] {
    std::vector<std::uint8_t> v(64u << 20);
    // 131 is odd, so the low byte runs through all 256 values before it repeats; i = 2 gives 262,
    // stored as 6.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(i * 131u);
    return v;
  }();
  return d;
}

void done(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(data().size()));
}

void BM_Sha256_Auto(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vel::sha256(data()));
  done(state);
}

void BM_Sha256_Portable(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vel::sha256_via(vel::ShaPath::Portable, data()));
  done(state);
}

void BM_Sha256_ShaNi(benchmark::State& state) {
  // Leaving before the loop keeps the forced path from being called on a CPU that lacks the
  // instructions.
  if (!vel::sha_ni_available()) {
    state.SkipWithError("CPU without SHA extensions");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(vel::sha256_via(vel::ShaPath::ShaNi, data()));
  done(state);
}

void BM_Sha256_OpenSSL(benchmark::State& state) {
  for (auto _ : state) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_Digest(data().data(), data().size(), out, &len, EVP_sha256(), nullptr);
    benchmark::DoNotOptimize(out);
  }
  done(state);
}

}  // namespace

BENCHMARK(BM_Sha256_Auto)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256_ShaNi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256_Portable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256_OpenSSL)->Unit(benchmark::kMillisecond);
