#pragma once
// Start at login through the Run key, machine-wide when allowed, else for the current user, with
// the system's start-up approval beside it.
#include <functional>
#include <memory>
#include <string>

#include "shell/facilities.hpp"
#include "shell/result.hpp"
#include "shell/windows/registry.hpp"

namespace shell::windows {

using ProgramPathReader = std::function<Result<std::string>()>;

// The facility over the given registry; `read_program_path` is asked once, at setup.
// make_autostart gives the system's registry and the running program.
std::unique_ptr<Autostart> make_registry_autostart(AutostartSettings settings, Registry& registry,
                                                   ProgramPathReader read_program_path);

}  // namespace shell::windows
