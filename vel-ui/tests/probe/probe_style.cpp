#include "probe.h"

namespace probe {

int cmd_value(Args) { return fail("value: not built yet"); }
int cmd_case(Args) { return fail("case: not built yet"); }

}  // namespace probe
