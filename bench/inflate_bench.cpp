// Our inflater side by side with libdeflate and zlib on the same 16 MiB zlib stream.
// Every variant writes into an output buffer that lives across iterations, except
// BM_Inflate16MiB/ours_alloc, which measures the allocating call as PNG decoding used it.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "image/inflate.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// 16 MiB of mixed content: text-like runs of words, short noisy stretches and flat spans.
const Bytes& raw_16mb() {
  // Generated once from a fixed seed, so every variant and every run sees the same data.
  static const Bytes data = [] {
    Bytes d(16u << 20);
    std::mt19937 rng(1);
    static const char* words[] = {"launcher ", "patch ", "manifest ", "the ",
                                  "of ",       "file\n", "sha256 ",   "ready "};
    std::size_t i = 0;
    while (i < d.size()) {
      // Picks the type of the next run: 0 to 6 words, 7 and 8 random bytes, 9 zeros. Runs are 64
      // to 2111 bytes long.
      const unsigned kind = rng() % 10;
      const std::size_t span = 64 + rng() % 2048;
      for (std::size_t k = 0; k < span && i < d.size();) {
        if (kind < 7) {
          // k advances per character, but a word is finished once begun, so a run may exceed its
          // span by up to 8 bytes (the longest words have 9). The check on i cuts the last word at
          // the end of the buffer.
          for (const char* p = words[rng() % 8]; *p && i < d.size(); ++p, ++k)
            d[i++] = static_cast<std::uint8_t>(*p);
        } else if (kind < 9) {
          d[i++] = static_cast<std::uint8_t>(rng());
          ++k;
        } else {
          d[i++] = 0;
          ++k;
        }
      }
    }
    return d;
  }();
  return data;
}

const Bytes& zlib_16mb() {
  static const Bytes z = [] {
    const Bytes& raw = raw_16mb();
    // compressBound gives the worst-case size, so compress2 cannot run out of room. n goes in as
    // the capacity and comes back as the length written, to which the vector is then trimmed.
    uLongf n = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(n);
    if (compress2(out.data(), &n, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK)
      throw std::runtime_error("zlib");
    out.resize(n);
    return out;
  }();
  return z;
}

// Throughput counts decompressed bytes for every variant, which makes the figures directly
// comparable.
void set_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(raw_16mb().size()));
}

// The DEFLATE body after the two-byte zlib header.
std::span<const std::uint8_t> body() {
  // compress2 sets no preset dictionary, so the header is exactly two bytes. The span still ends
  // with the four-byte Adler-32 trailer, which follows the last DEFLATE block. It points into the
  // static stream and stays valid.
  const Bytes& z = zlib_16mb();
  return std::span(z.data() + 2, z.size() - 2);
}

void BM_Inflate16MiB_ours(benchmark::State& state) {
  // Allocated and zero-filled before timing, with exactly the size of the expected output.
  Bytes out(raw_16mb().size());
  for (auto _ : state) {
    auto r = vel::ui::inflate_into(body(), out);
    // A short result counts as a failure too. Only the length is compared, not the contents.
    if (!r.ok() || *r != out.size()) {
      state.SkipWithError("inflate failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  set_bytes(state);
}
BENCHMARK(BM_Inflate16MiB_ours)->Name("BM_Inflate16MiB/ours")->Unit(benchmark::kMillisecond);

// The loop built for any x86-64, without BMI2.
void BM_Inflate16MiB_ours_portable(benchmark::State& state) {
  Bytes out(raw_16mb().size());
  for (auto _ : state) {
    auto r = vel::ui::inflate_into(body(), out, vel::ui::InflatePath::Portable);
    if (!r.ok() || *r != out.size()) {
      state.SkipWithError("inflate failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  set_bytes(state);
}
BENCHMARK(BM_Inflate16MiB_ours_portable)
    ->Name("BM_Inflate16MiB/ours_portable")
    ->Unit(benchmark::kMillisecond);

void BM_Inflate16MiB_ours_alloc(benchmark::State& state) {
  for (auto _ : state) {
    // The output is a new buffer in each iteration, so allocating and freeing 16 MiB is included
    // in the time.
    auto r = vel::ui::inflate(body(), raw_16mb().size());
    if (!r.ok()) {
      state.SkipWithError("inflate failed");
      break;
    }
    benchmark::DoNotOptimize(r->data());
  }
  set_bytes(state);
}
BENCHMARK(BM_Inflate16MiB_ours_alloc)
    ->Name("BM_Inflate16MiB/ours_alloc")
    ->Unit(benchmark::kMillisecond);

void BM_Inflate16MiB_libdeflate(benchmark::State& state) {
  const Bytes& z = zlib_16mb();
  Bytes out(raw_16mb().size());
  // Created once outside the loop and reused, so its set-up is not measured. A failed iteration
  // leaves by break and still reaches the free call below.
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    std::size_t n = 0;
    // Takes the entire zlib stream, header and trailer included, and verifies the Adler-32
    // checksum as part of its time.
    if (libdeflate_zlib_decompress(d, z.data(), z.size(), out.data(), out.size(), &n) !=
            LIBDEFLATE_SUCCESS ||
        n != out.size()) {
      state.SkipWithError("libdeflate failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  libdeflate_free_decompressor(d);
  set_bytes(state);
}
BENCHMARK(BM_Inflate16MiB_libdeflate)
    ->Name("BM_Inflate16MiB/libdeflate")
    ->Unit(benchmark::kMillisecond);

void BM_Inflate16MiB_zlib(benchmark::State& state) {
  const Bytes& z = zlib_16mb();
  Bytes out(raw_16mb().size());
  for (auto _ : state) {
    // Reset for every call, because uncompress reads n as the buffer's capacity and overwrites it
    // with the length produced.
    uLongf n = static_cast<uLongf>(out.size());
    // uncompress sets up and tears down its inflate state on each call, so that cost is included.
    if (uncompress(out.data(), &n, z.data(), static_cast<uLong>(z.size())) != Z_OK) {
      state.SkipWithError("zlib failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  set_bytes(state);
}
BENCHMARK(BM_Inflate16MiB_zlib)->Name("BM_Inflate16MiB/zlib")->Unit(benchmark::kMillisecond);

}  // namespace
