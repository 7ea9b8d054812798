// Pages loaded through the page host, for the probe's run, layout and render.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/ui.h"

namespace probe {

// A page host with the built-in fonts and the page FILE loaded (scripts run),
// `base` as its page folder when given. Absent when the file cannot be read
// (`error` says why).
std::unique_ptr<vel::ui::Ui> load_page_host(std::string_view file,
                                            const std::optional<std::string>& base,
                                            std::string& error);

}  // namespace probe
