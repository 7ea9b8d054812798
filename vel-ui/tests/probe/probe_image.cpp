#include "probe.h"

namespace probe {

int cmd_png(Args) { return fail("png: not built yet"); }

}  // namespace probe
