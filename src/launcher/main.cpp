// The launcher: where libraries may come from, then the single-instance guard, so that a second
// launch hands over and ends before any GUI library is loaded; then the GUI, which assembles and
// runs the application.
#include <string>
#include <vector>

#include "app/launch_flag.hpp"
#include "context/app_identity.hpp"
#include "launcher/gui_module.hpp"
#include "shell/instance_claim.hpp"
#include "shell/library_search.hpp"
#include "shell/process_arguments.hpp"

int main(int argc, char** argv)
{
    shell::restrict_library_search();
    const std::vector<std::string> arguments = shell::process_arguments(argc, argv);
    const bool quit = host::has_quit_flag(arguments);
    // A launch that only asks the instance to quit never becomes the instance itself.
    auto claim = shell::claim_single_instance_or_hand_off(
        context::Identity.identifier, arguments,
        quit ? shell::IfInstanceLeaves::EndToo : shell::IfInstanceLeaves::TakeOver);
    // A quit request with no instance to end: nothing starts, and the claim is let go at once.
    if (quit) return 0;
    launcher::run_gui_module(argc, argv, std::move(claim));
}
