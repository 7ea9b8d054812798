#include "probe.h"

namespace probe {

int cmd_shape(Args) { return fail("shape: not built yet"); }

}  // namespace probe
