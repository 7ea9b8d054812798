// The test build trusts only the test CA.
#include "embed/test_trust.h"
#include "platform/https.h"

namespace pax::net {

std::span<const std::uint8_t> trust_anchors() { return vel::embedded::test_trust(); }

}  // namespace pax::net
