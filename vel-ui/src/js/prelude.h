// The prelude: the page's DOM, events, timers and host bridge as a script,
// built into the program from prelude.js. The host evaluates it once per page
// load and calls the resulting function with the natives' object `d`; its
// text is `prelude_source` (declared with the rest of the binding's interface).
#pragma once

#include "host/script_binding.h"
