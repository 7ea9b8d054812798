// The error text of a result or status, empty on success: a test compares it
// without ending the program when a step it expects to fail succeeds.
#pragma once

#include <string>

namespace paxtest {

template <class R>
std::string error_of(const R& r) {
  return r ? std::string() : std::string(r.error());
}

}  // namespace paxtest
