// Start-up of the launcher.
#pragma once

namespace pax {

// Runs the launcher with the process's command line; returns the exit status.
int main(int argc, char** argv);

}  // namespace pax
