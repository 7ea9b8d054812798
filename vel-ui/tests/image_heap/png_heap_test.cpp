// What the decoder allocates, seen through a replaced operator new (which is why these
// tests are a binary of their own).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "image/image.h"
#include "png_writer.h"

namespace {

// The largest single request while a Watch is alive.
std::atomic<bool> watching{false};
std::atomic<std::size_t> largest{0};

struct Watch {
  Watch() {
    largest = 0;
    watching = true;
  }
  ~Watch() { watching = false; }
  std::size_t largest_request() const { return largest; }
};

}  // namespace

void* operator new(std::size_t n) {
  if (watching.load(std::memory_order_relaxed)) {
    std::size_t seen = largest.load(std::memory_order_relaxed);
    while (n > seen && !largest.compare_exchange_weak(seen, n)) {
    }
  }
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
// The pair of the operator new above, which takes its memory from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

using testpng::Bytes;

// A file whose image data is a zlib header, a block of the unknown type 3 and filler: it
// fails as soon as inflating starts. With this much data (1/64 of the scanlines) the decoder
// may set the output up before inflating, but never more than 64 bytes per byte of the file,
// whatever the pixel format makes of the scanlines.
TEST(PngHeap, DataThatFailsAtOnceCostsAtMost64BytesPerFileByte) {
  struct Format {
    std::uint8_t depth, color;
  };
  const std::uint32_t side = 2048;
  for (const Format fm : {Format{1, 0}, Format{2, 0}, Format{4, 3}, Format{8, 3}, Format{8, 0},
                          Format{8, 4}, Format{8, 2}, Format{8, 6}, Format{16, 6}}) {
    SCOPED_TRACE("depth " + std::to_string(fm.depth) + " colour " + std::to_string(fm.color));
    const std::size_t bits = std::size_t{fm.depth} * testpng::channels(fm.color);
    const std::size_t scanlines = ((side * bits + 7) / 8 + 1) * side;
    Bytes idat = {0x78, 0x9c, 0x07};
    idat.resize(scanlines / 64 + 1, 0);
    std::vector<testpng::Chunk> chunks = {testpng::ihdr(side, side, fm.depth, fm.color)};
    if (fm.color == 3) chunks.push_back({"PLTE", Bytes(3 * 16, 0x40)});
    chunks.push_back({"IDAT", idat});
    chunks.push_back({"IEND", {}});
    const Bytes file = testpng::file(chunks);
    Watch watch;
    const auto got = vel::ui::decode_png(file);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "inflate: bad block type");
    EXPECT_LE(watch.largest_request(), 64 * file.size());
  }
}
