// The launcher window: the built-in page, frame presentation, the progress record as
// the page sees it and the messages the page sends back.
#pragma once

#include <string_view>

namespace pax {

// The page the window shows, built into the program.
std::string_view launcher_page();

}  // namespace pax
