// The launcher's second step: the GUI (GTK, WebKitGTK) lives in a module beside the executable,
// loaded only once this launch is known to be the first instance.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "shell/instance_claim.hpp"

namespace shell {
namespace {

[[noreturn]] void module_failure(const std::string& detail)
{
    std::string line = "error while running Radio Zelmora: cannot load the program's GUI module: " + detail + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    ::_exit(1);
}

}  // namespace

void run_gui_module(int argc, char** argv, const InstanceClaimHandles& claim)
{
    char exe[PATH_MAX];
    const ssize_t size = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (size <= 0) module_failure("cannot read /proc/self/exe");
    std::string path(exe, std::size_t(size));
    path = path.substr(0, path.rfind('/') + 1) + GuiModuleFileName;

    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) module_failure(::dlerror());
    auto entry = reinterpret_cast<GuiEntry>(::dlsym(module, GuiEntryName));
    if (!entry) module_failure(path + " has no " + GuiEntryName);
    std::exit(entry(argc, argv, claim.directory, claim.lock, claim.path.c_str()));
}

}  // namespace shell
