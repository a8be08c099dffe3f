#pragma once
// The launcher's second step, once this launch is known to be the first instance. On Linux the
// GUI (GTK, WebKitGTK) lives in a module beside the executable and is loaded only now; on Windows
// it is linked into the executable, whose system libraries load with it anyway.
#include "shell/instance_claim.hpp"

namespace launcher {

// Hands the GUI the claim and runs it; the GUI ends the process.
[[noreturn]] void run_gui_module(int argc, char** argv, shell::InstanceClaimPtr claim);

}  // namespace launcher
