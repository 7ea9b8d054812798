// Arbitrary DEFLATE input: never a crash or an overrun, never more than the limit (the
// first byte chooses it), and the same result whichever decoding path the end of the
// input takes: bytes after the stream must change nothing but running out of data. Decoding
// into a caller's buffer agrees with the allocating call, in either build of the loop.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "image/inflate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t limit = std::size_t{data[0]} << 10;
  const std::span<const std::uint8_t> in(data + 1, size - 1);
  const auto r = vel::ui::inflate(in, limit);
  if (r.ok() && r->size() > limit) std::abort();
  if (!r.ok() && r.error().empty()) std::abort();
  // Whatever fits the limit decodes the same under a larger one.
  if (r.ok()) {
    const auto again = vel::ui::inflate(in, limit + 4096);
    if (!again.ok() || *again != *r) std::abort();
  }
  // A caller's buffer of the limit's size gives the same result.
  std::vector<std::uint8_t> buf(limit);
  const auto into = vel::ui::inflate_into(in, buf);
  if (into.ok() != r.ok()) std::abort();
  if (r.ok() && (*into != r->size() || !std::equal(r->begin(), r->end(), buf.begin())))
    std::abort();
  if (!r.ok() && into.error() != r.error()) std::abort();
  // So does the loop built for any processor.
  std::vector<std::uint8_t> buf2(limit);
  const auto portable = vel::ui::inflate_into(in, buf2, vel::ui::InflatePath::Portable);
  if (portable.ok() != into.ok()) std::abort();
  if (into.ok() && (*portable != *into || buf2 != buf)) std::abort();
  if (!into.ok() && portable.error() != into.error()) std::abort();
  std::vector<std::uint8_t> padded(in.begin(), in.end());
  padded.resize(padded.size() + 40, 0xa5);
  const auto p = vel::ui::inflate(padded, limit);
  const std::string error = r.ok() ? std::string() : r.error();
  const bool at_end = error == "inflate: out of data" || error.starts_with("inflate: stored");
  const bool same = p.ok() == r.ok() && (r.ok() ? *p == *r : p.error() == r.error());
  if (!at_end && !same) std::abort();
  return 0;
}
