/*
 * Hands out the embedded prelude bytes as a string view, without copying the script text.
 */
#include "js/prelude.h"

#include "embed/prelude.h"
#include "host/script_binding.h"

namespace vel::ui {

std::string_view prelude_source() {
  const std::span<const unsigned char> bytes = vel::embedded::prelude();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace vel::ui
