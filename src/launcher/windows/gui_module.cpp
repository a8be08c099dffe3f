#include "launcher/gui_module.hpp"

#include "app/gui_entry.hpp"

namespace launcher {

// The GUI is part of this executable on Windows: a program made of one file and system DLLs.
void run_gui_module(int argc, char** argv, shell::InstanceClaimPtr claim)
{
    radio_zelmora_gui_main(argc, argv, claim.release());
}

}  // namespace launcher
