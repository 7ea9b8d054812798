/*
 * Defines the thai and png commands as plain failures.
 */
#include "probe.h"

namespace probe {

int cmd_thai(Args) { return fail("thai: not built yet"); }
int cmd_png(Args) { return fail("png: not built yet"); }

}  // namespace probe
