#pragma once
// The launcher's second step: the GUI (GTK, WebKitGTK) lives in a module beside the executable,
// loaded only once this launch is known to be the first instance.
#include "shell/instance_claim.hpp"

namespace launcher {

// Loads the module, hands it the claim and runs it; the module ends the process.
[[noreturn]] void run_gui_module(int argc, char** argv, shell::InstanceClaimPtr claim);

}  // namespace launcher
