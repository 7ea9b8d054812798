#include "probe.h"

namespace probe {

int cmd_sel(Args) { return fail("sel: not built yet"); }

}  // namespace probe
