#include "probe.h"

namespace probe {

int cmd_shape(Args) { return fail("shape: not built yet"); }
int cmd_glyph(Args) { return fail("glyph: not built yet"); }

}  // namespace probe
