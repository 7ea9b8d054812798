#include <cstdio>
#include <string>

#include "css/css.h"
#include "probe.h"

namespace probe {

// sel SELECTORS: the specificity of each member of a comma list, one a line.
int cmd_sel(Args args) {
  if (args.size() != 1) return fail("usage: velui-probe sel SELECTORS");
  const vel::ui::SelectorList list = vel::ui::parse_selector_list(args[0]);
  if (!list.ok()) return fail(list.error);
  for (const auto& sel : list.selectors) {
    const auto& s = sel.specificity;
    std::printf("(%u,%u,%u)\n", unsigned{s.ids}, unsigned{s.classes}, unsigned{s.types});
  }
  return 0;
}

}  // namespace probe
