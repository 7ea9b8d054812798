// Parsing and serialising a generated page of about 1 MB: nested sections with
// attributes, Latin and Thai text, character references, void elements, a
// comment now and then, and style and script elements. Parsing is timed side by
// side with gumbo on the same page, each building and freeing its whole tree.
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <cstdint>
#include <optional>
#include <string>

#include "dom/html.h"

namespace {

// Sections are added until the text reaches 1 MiB (1,048,576 bytes). The size is tested only
// before a section, so the page ends up longer by part of one section and the closing tags.
std::string generated_page() {
  std::string page =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>body { margin: 0 }</style>"
      "<link rel=\"stylesheet\" href=\"css/page.css\"></head><body>\n";
  for (int i = 0; page.size() < (1u << 20); ++i) {
    const std::string n = std::to_string(i);
    page += "<section id=\"s" + n + "\" class=\"card row-" + std::to_string(i % 7) + "\">\n";
    // The quotes inside the title are written as references, because a bare one would end the
    // attribute value.
    page += "  <h2 title=\"Section &quot;" + n + "&quot;\">Heading " + n + "</h2>\n";
    page += "  <p>Some text with a <a href=\"/news/" + n +
            "?a=1&amp;b=2\">link</a> and &nbsp;&times; refs.<br>\n";
    // Each of these Thai characters takes three bytes in UTF-8, so this line exercises multi-byte
    // text. It also closes the paragraph opened above.
    page +=
        "  \u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35\u0e04\u0e23\u0e31\u0e1a "
        "\u0e22\u0e34\u0e19\u0e14\u0e35\u0e15\u0e49\u0e2d\u0e19\u0e23\u0e31\u0e1a</p>\n";
    // The li elements have no end tags: the parser has to close each one at the next li or at the
    // end of the list.
    page += "  <ul><li>one<li>two<li><img src=\"img/" + n + ".png\" alt=\"\"></ul>\n";
    if (i % 10 == 0) page += "  <!-- block " + n + " --><script>window.n = " + n + ";</script>\n";
    page += "  <div class=\"a\"><div class=\"b\"><span>deep</span></div></div>\n</section>\n";
  }
  page += "</body></html>\n";
  return page;
}

// Built on the first call and kept until the program ends, so all the benchmarks here work on
// identical bytes and may hold pointers into them.
const std::string& page() {
  static const std::string p = generated_page();
  return p;
}

void BM_ParseHtml1MB_ours(benchmark::State& state) {
  for (auto _ : state) {
    // Declared inside the loop so that destroying the tree is timed, matching the
    // gumbo_destroy_output call in the gumbo variant.
    vel::ui::Dom dom = vel::ui::parse_html(page());
    benchmark::DoNotOptimize(dom.nodes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page().size()));
}
BENCHMARK(BM_ParseHtml1MB_ours)->Name("BM_ParseHtml1MB/ours")->Unit(benchmark::kMillisecond);

void BM_ParseHtml1MB_gumbo(benchmark::State& state) {
  for (auto _ : state) {
    GumboOutput* out =
        gumbo_parse_with_options(&kGumboDefaultOptions, page().data(), page().size());
    benchmark::DoNotOptimize(out->root);
    // The output must be freed with the same options it was parsed with, since they carry the
    // allocator functions.
    gumbo_destroy_output(&kGumboDefaultOptions, out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page().size()));
}
BENCHMARK(BM_ParseHtml1MB_gumbo)->Name("BM_ParseHtml1MB/gumbo")->Unit(benchmark::kMillisecond);

// The same without the time spent freeing the document.
void BM_ParseHtmlWithoutFree_1MB(benchmark::State& state) {
  std::optional<vel::ui::Dom> dom;
  for (auto _ : state) {
    dom.emplace(vel::ui::parse_html(page()));
    state.PauseTiming();
    // Emptying the optional while the clock is stopped keeps the destructor out of the figure.
    // Otherwise the next emplace would destroy the old document in timed code.
    dom.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page().size()));
}
BENCHMARK(BM_ParseHtmlWithoutFree_1MB)->Unit(benchmark::kMillisecond);

void BM_SerializeHtml_1MB(benchmark::State& state) {
  const vel::ui::Dom dom = vel::ui::parse_html(page());
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A new string each time, so growing the output buffer is part of the cost.
    std::string out;
    vel::ui::serialize_html(dom, vel::ui::DOCUMENT_NODE, out);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  // Throughput is based on the serialised length, which can differ from the source: the end tags
  // left out for li, for instance, are written out.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_SerializeHtml_1MB)->Unit(benchmark::kMillisecond);

void BM_SetInnerHtmlUnchanged_1MB(benchmark::State& state) {
  vel::ui::Dom dom = vel::ui::parse_html(page());
  std::string body;
  // The children are serialised one by one to obtain the document's inner markup, the form
  // set_inner_html takes.
  for (vel::ui::NodeId c : dom.node(vel::ui::DOCUMENT_NODE).children)
    vel::ui::serialize_html(dom, c, body);
  // The same Dom is used throughout, so each call meets the tree the previous one left, with
  // markup that describes the same content.
  for (auto _ : state) vel::ui::set_inner_html(dom, vel::ui::DOCUMENT_NODE, body);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_SetInnerHtmlUnchanged_1MB)->Unit(benchmark::kMillisecond);

}  // namespace
