#include "launcher/gui_module.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <string>

#include "app/gui_entry.hpp"
#include "shell/fatal_error.hpp"
#include "shell/posix/program_path.hpp"

namespace launcher {
namespace {

// The module's file name, set by the build from the module target.
constexpr char GuiModuleFileName[] = ZELMORA_GUI_MODULE;
// Where an installed launcher finds it, relative to its own folder (cmake/Install.cmake).
constexpr char InstalledModuleFolder[] = ZELMORA_GUI_MODULE_INSTALL_DIR;

[[noreturn]] void module_failure(const std::string& detail)
{
    shell::fatal_error("error while running Radio Zelmora: cannot load the program's GUI module: " + detail);
}

// Beside the launcher in a build tree; installed, in the private library folder (the install rules
// put nothing beside the launcher).
std::string module_path(const std::string& program)
{
    const std::string folder = program.substr(0, program.rfind('/') + 1);
    const std::string beside = folder + GuiModuleFileName;
    if (::access(beside.c_str(), F_OK) == 0) return beside;
    return folder + InstalledModuleFolder + "/" + GuiModuleFileName;
}

}  // namespace

void run_gui_module(int argc, char** argv, shell::InstanceClaimPtr claim)
{
    auto program = shell::posix::program_path();
    if (!program) module_failure(program.error().message);
    const std::string path = module_path(*program);

    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) module_failure(::dlerror());
    auto entry = reinterpret_cast<host::GuiEntry>(::dlsym(module, host::GuiEntryName));
    if (!entry) module_failure(path + " has no " + host::GuiEntryName);
    entry(argc, argv, claim.release());
    module_failure(path + " returned from its entry point");
}

}  // namespace launcher
