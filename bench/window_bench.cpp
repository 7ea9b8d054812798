// One launcher window redraw without the window: publish the progress, tick, render
// and composite into a 960 x 560 XRGB buffer. Idle: nothing changed since the last
// frame; download: the progress moved, so the page's script and a repaint run. Both
// composite the whole frame (the window itself composites only what was repainted).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "font/builtin_fonts.h"
#include "host/ui.h"
#include "window.h"

namespace {

struct Frame {
  std::unique_ptr<vel::ui::Ui> ui;
  std::string last;
  std::vector<std::uint32_t> out = std::vector<std::uint32_t>(960 * 560);
  double now = 0.0;

  Frame() {
    auto made = vel::ui::Ui::create(vel::ui::builtin_font_files());
    if (made) ui = std::move(*made);
    ui->load_html(pax::launcher_page());
  }

  void redraw(const pax::LauncherState& s) {
    if (auto payload = pax::publish_state(s, "test", last)) (void)ui->host_call("state", *payload);
    ui->messages.clear();
    now += 33.0;
    (void)ui->tick(now);
    ui->scale = 1.0f;
    (void)ui->render(960, 560);
    pax::present_frame(ui->frame.pixels().data(), out.size(), out.data());
  }
};

pax::LauncherState downloading(std::uint64_t done) {
  return {"download", "กำลังโหลด data/maps/level1.pak", done, 1000000, "1.4", "10.0.0.1:7000"};
}

void BM_IdleRedraw(benchmark::State& st) {
  Frame f;
  const pax::LauncherState s = downloading(500000);
  f.redraw(s);
  for (auto _ : st) f.redraw(s);
}
BENCHMARK(BM_IdleRedraw)->Unit(benchmark::kMicrosecond);

void BM_DownloadRedraw(benchmark::State& st) {
  Frame f;
  std::uint64_t done = 0;
  f.redraw(downloading(done));
  for (auto _ : st) {
    done = (done + 997) % 1000000;
    f.redraw(downloading(done));
  }
}
BENCHMARK(BM_DownloadRedraw)->Unit(benchmark::kMicrosecond);

void BM_PresentFrame(benchmark::State& st) {
  std::vector<std::uint8_t> frame(960 * 560 * 4, 0x40);
  std::vector<std::uint32_t> out(960 * 560);
  for (auto _ : st) {
    pax::present_frame(frame.data(), out.size(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PresentFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
