// velui-probe: the page engine's test driver. Each subcommand takes its own
// arguments (without the subcommand name) and returns the process exit status.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "layout/layout.h"

namespace probe {

using Args = std::span<const std::string_view>;

// Prints "error: TEXT" and returns 1.
int fail(std::string_view text);

int cmd_dom(Args args);
int cmd_ops(Args args);
int cmd_resolve(Args args);
int cmd_sel(Args args);
int cmd_value(Args args);
int cmd_case(Args args);
int cmd_shape(Args args);
int cmd_glyph(Args args);
int cmd_thai(Args args);
int cmd_png(Args args);
int cmd_render(Args args);
int cmd_run(Args args);
int cmd_layout(Args args);

// The laid-out box tree as `layout` prints it.
std::string layout_tree_text(const vel::ui::LayoutBox& root, const vel::ui::Dom& dom,
                             std::span<const vel::ui::ComputedStyle> styles,
                             const vel::ui::ScrollOffsets& offsets);

}  // namespace probe
