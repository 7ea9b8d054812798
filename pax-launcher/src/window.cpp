#include "window.h"

#include "embed/launcher_page.h"

namespace pax {

std::string_view launcher_page() {
  const auto bytes = vel::embedded::launcher_page();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace pax
