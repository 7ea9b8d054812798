// The product trusts the built-in public root list and nothing else.
#include "embed/root_certs.h"
#include "platform/https.h"

namespace pax::net {

std::span<const std::uint8_t> trust_anchors() { return vel::embedded::root_certs(); }

}  // namespace pax::net
