// The page host on the launcher page: loading it, one progress update with its
// frame (the per-frame cost during a download), an idle frame and a hover frame.
// Goals: load < 20 ms, state + render < 2 ms, idle < 0.05 ms, hover < 1 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "font/builtin_fonts.h"
#include "host/ui.h"
#include "layout/layout.h"

namespace {

using namespace vel::ui;

const std::string& page() {
  static const std::string html = [] {
    std::ifstream in(PAGE_FILE, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  return html;
}

std::unique_ptr<Ui> loaded_ui() {
  auto r = Ui::create(builtin_font_files());
  if (!r) std::abort();
  std::unique_ptr<Ui> ui = std::move(*r);
  ui->load_html(page());
  ui->tick(0.0);
  ui->render(960, 560);
  return ui;
}

std::string state(std::uint64_t done) {
  return "{\"done\":" + std::to_string(done) +
         ",\"phase\":\"download\",\"server\":\"\",\"text\":\"กำลังโหลด 3/12 · data/maps/field.bin\","
         "\"total\":1000000,\"version\":\"\"}";
}

void BM_Load(benchmark::State& s) {
  auto r = Ui::create(builtin_font_files());
  if (!r) std::abort();
  std::unique_ptr<Ui> ui = std::move(*r);
  for (auto _ : s) {
    ui->load_html(page());
    benchmark::DoNotOptimize(ui->document.nodes.size());
  }
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

void BM_StateAndRender(benchmark::State& s) {
  auto ui = loaded_ui();
  // Every step moves the bar by at least one shown tenth of a percent.
  std::uint64_t done = 0;
  double now = 0.0;
  for (auto _ : s) {
    done = (done + 1009) % 1000000;
    ui->host_call("state", state(done));
    ui->tick(now += 33.0);
    benchmark::DoNotOptimize(ui->render(960, 560));
  }
}
BENCHMARK(BM_StateAndRender)->Unit(benchmark::kMillisecond);

void BM_IdleFrame(benchmark::State& s) {
  auto ui = loaded_ui();
  double now = 1.0;
  for (auto _ : s) {
    ui->tick(now += 33.0);
    benchmark::DoNotOptimize(ui->render(960, 560));
  }
}
BENCHMARK(BM_IdleFrame)->Unit(benchmark::kMicrosecond);

void BM_HoverFrame(benchmark::State& s) {
  auto ui = loaded_ui();
  // Over the web link and off it again, one render per move.
  std::optional<NodeId> link = ui->document.find_by_id("web");
  std::optional<Rect> r = link && ui->root_box
                              ? find_rect(*ui->root_box, ui->styles, ui->scroll_offsets, *link)
                              : std::nullopt;
  if (!r) {
    s.SkipWithError("the launcher page has no laid-out #web link");
    return;
  }
  const float x = r->x + r->width * 0.5f, y = r->y + r->height * 0.5f;
  bool over = false;
  for (auto _ : s) {
    over = !over;
    ui->pointer(over ? x : 2.0f, over ? y : 2.0f, 0);
    benchmark::DoNotOptimize(ui->render(960, 560));
  }
}
BENCHMARK(BM_HoverFrame)->Unit(benchmark::kMillisecond);

}  // namespace
