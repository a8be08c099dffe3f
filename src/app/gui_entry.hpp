#pragma once
// The GUI module's entry point: what the launcher calls once this launch holds the
// single-instance claim. It assembles the application and runs it; it never returns.
#include "shell/instance_claim.hpp"

// Linux loads the GUI as a module built with hidden symbols: the entry point is its one export.
// Windows links it into the executable, where nothing is exported.
#ifdef _WIN32
#define ZELMORA_GUI_ENTRY_EXPORT
#else
#define ZELMORA_GUI_ENTRY_EXPORT __attribute__((visibility("default")))
#endif

namespace host {

inline constexpr char GuiEntryName[] = "radio_zelmora_gui_main";
// Takes over the claim.
using GuiEntry = void (*)(int argc, char** argv, shell::InstanceClaim* claim);

}  // namespace host

extern "C" [[noreturn]] void radio_zelmora_gui_main(int argc, char** argv, shell::InstanceClaim* claim);
