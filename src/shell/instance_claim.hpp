#pragma once
// The single-instance guard's first step, taken by the launcher before the GUI libraries are
// loaded, so that a second launch hands over and ends within milliseconds.
#include <span>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell {

struct InstanceClaimHandles {
    int directory = -1;  // the private directory, or -1 when running unguarded
    int lock = -1;       // the held lock, or -1
    std::string path;
};

// In the first instance: its claim. A second launch hands its working directory and arguments
// over to the running instance and ends the process with exit code 0. An unsafe directory fails.
Result<InstanceClaimHandles> claim_single_instance_or_hand_off(std::string_view identifier,
                                                               std::span<const std::string> arguments);

// Gives the launcher's claim to the single-instance facility, which then listens instead of
// claiming again.
void adopt_single_instance_claim(InstanceClaimHandles claim);

// The GUI module's entry point, exported with C linkage.
inline constexpr char GuiModuleFileName[] = "RadioZelmora-gui.so";
inline constexpr char GuiEntryName[] = "radio_zelmora_gui_main";
using GuiEntry = int (*)(int argc, char** argv, int directory_fd, int lock_fd, const char* directory_path);

// Loads the GUI module beside the executable and runs it; ends the process.
[[noreturn]] void run_gui_module(int argc, char** argv, const InstanceClaimHandles& claim);

}  // namespace shell
