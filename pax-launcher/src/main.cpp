#include "main.h"

namespace pax {

int main(int /*argc*/, char** /*argv*/) { return 0; }

}  // namespace pax
