#include "probe.h"

namespace probe {

int cmd_thai(Args) { return fail("thai: not built yet"); }

}  // namespace probe
