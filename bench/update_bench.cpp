// The local check over 20,000 cached, unchanged game files: no file is read.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "patch.h"

namespace fs = std::filesystem;

namespace {

struct Fixture {
  fs::path game;
  std::vector<pax::FileEntry> files;
  pax::UpdateCache cache;

  explicit Fixture(int n) {
    char templ[] = "/tmp/pax-bench-XXXXXX";
    game = ::mkdtemp(templ);
    const std::string digest(64, 'a');
    for (int i = 0; i < n; ++i) {
      const std::string p = "data/d" + std::to_string(i % 100) + "/file" + std::to_string(i) + ".pak";
      fs::create_directories((game / p).parent_path());
      std::ofstream(game / p) << "x";
      const auto meta = *pax::os::file_meta(game / p).value;
      files.push_back({p, 1, digest});
      cache[p] = {meta.size, meta.mtime_s, digest};
    }
  }
  ~Fixture() { fs::remove_all(game); }
};

void BM_LocalCheckCached(benchmark::State& st) {
  const int n = static_cast<int>(st.range(0));
  Fixture fx(n);
  for (auto _ : st) {
    const auto check = pax::check_local_files(fx.game, fx.files, fx.cache);
    if (!check.fetch.empty()) st.SkipWithError("a cached file was queued");
    benchmark::DoNotOptimize(check);
  }
  st.SetItemsProcessed(st.iterations() * n);
}
BENCHMARK(BM_LocalCheckCached)->Arg(20'000)->Unit(benchmark::kMillisecond);

}  // namespace
