#include "probe.h"

namespace probe {

int cmd_glyph(Args) { return fail("glyph: not built yet"); }

}  // namespace probe
