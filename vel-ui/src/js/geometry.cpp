#include "host/ui.h"
#include "js/natives.h"

namespace vel::ui {

// Until the layout engine lands there is never a laid-out frame to read.
std::optional<std::array<double, 4>> node_rect(const Ui&, NodeId) { return std::nullopt; }
std::array<double, 3> node_metrics(const Ui&, NodeId) { return {0.0, 0.0, 0.0}; }

}  // namespace vel::ui
