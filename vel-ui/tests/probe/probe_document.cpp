#include "probe.h"

namespace probe {

int cmd_dom(Args) { return fail("dom: not built yet"); }
int cmd_ops(Args) { return fail("ops: not built yet"); }
int cmd_resolve(Args) { return fail("resolve: not built yet"); }

}  // namespace probe
