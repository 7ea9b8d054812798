/*
 * Turns the command line into one subcommand call. main looks up the first argument in a fixed
 * table, hands the arguments after it to the matching function and returns that function's result
 * as the exit status. A missing or unknown name goes through fail, which gives status 1.
 */
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "probe.h"

namespace probe {

int fail(std::string_view text) {
  // A string_view need not end in a null byte, so the length is passed explicitly.
  std::printf("error: %.*s\n", static_cast<int>(text.size()), text.data());
  return 1;
}

}  // namespace probe

int main(int argc, char** argv) {
  struct Command {
    std::string_view name;
    int (*run)(probe::Args);
  };
  static constexpr Command commands[] = {
      {"dom", probe::cmd_dom},       {"ops", probe::cmd_ops},       {"resolve", probe::cmd_resolve},
      {"sel", probe::cmd_sel},       {"value", probe::cmd_value},   {"case", probe::cmd_case},
      {"shape", probe::cmd_shape},   {"glyph", probe::cmd_glyph},   {"thai", probe::cmd_thai},
      {"png", probe::cmd_png},       {"render", probe::cmd_render}, {"run", probe::cmd_run},
      {"layout", probe::cmd_layout},
  };
  if (argc < 2) return probe::fail("usage: velui-probe COMMAND ARGS...");
  const std::string_view name = argv[1];
  std::vector<std::string_view> args(argv + 2, argv + argc);
  for (const auto& c : commands) {
    if (c.name == name) return c.run(args);
  }
  return probe::fail("unknown command: " + std::string(name));
}
