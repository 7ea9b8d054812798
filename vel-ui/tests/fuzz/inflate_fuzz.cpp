// Arbitrary DEFLATE input: never a crash or an overrun, never more than the limit, and the
// first byte chooses a limit so that the limit check is exercised as well.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "inflate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t limit = std::size_t{data[0]} << 10;
  const std::span<const std::uint8_t> in(data + 1, size - 1);
  const auto r = vel::ui::inflate(in, limit);
  if (r.ok() && r.bytes.size() > limit) std::abort();
  if (!r.ok() && !r.bytes.empty()) std::abort();
  // Whatever fits the limit decodes the same under a larger one.
  if (r.ok()) {
    const auto again = vel::ui::inflate(in, limit + 4096);
    if (!again.ok() || again.bytes != r.bytes) std::abort();
  }
  return 0;
}
