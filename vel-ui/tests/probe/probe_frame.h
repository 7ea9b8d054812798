// Writing a page frame as a PNG file.
#pragma once

#include <string>

#include "gfx/framebuffer.h"

namespace probe {

// The frame as the launcher presents it: composited over the page background
// #0d1017 with the launcher's integer arithmetic, as opaque RGB.
bool write_presented_png(const vel::ui::Framebuffer& frame, const std::string& path,
                         std::string& error);
// The premultiplied RGBA frame itself.
bool write_frame_png(const vel::ui::Framebuffer& frame, const std::string& path,
                     std::string& error);

}  // namespace probe
