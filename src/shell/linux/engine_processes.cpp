#include "shell/linux/engine_processes.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <string>
#include <string_view>

#include "shell/linux/glib_handle.hpp"
#include "shell/linux/loop_wait.hpp"
#include "shell/log.hpp"

namespace shell::linux_shell {
namespace {

constexpr std::string_view Finding = "finding the browser engine's processes";

// The kernel keeps 15 characters of a program's name: "WebKitWebProces", "WebKitNetworkPr".
bool engine_name(std::string_view name)
{
    return name.starts_with("WebKit") || name == "bwrap" || name == "xdg-dbus-proxy";
}

std::string read_text(const std::string& path)
{
    GCharPtr contents;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &contents.reset(), &length, nullptr)) return {};
    return std::string(contents.get(), length);
}

// Children are listed by the thread that started them; the engine starts its own from more than one.
std::vector<pid_t> children()
{
    std::vector<pid_t> found;
    GDirPtr tasks(g_dir_open("/proc/self/task", 0, nullptr));
    if (!tasks) return found;
    while (const gchar* task = g_dir_read_name(tasks.get())) {
        std::istringstream list(read_text(std::string("/proc/self/task/") + task + "/children"));
        for (pid_t pid = 0; list >> pid;) found.push_back(pid);
    }
    return found;
}

}  // namespace

EngineProcesses EngineProcesses::running()
{
    EngineProcesses engine;
    for (pid_t pid : children()) {
        std::string name = read_text("/proc/" + std::to_string(pid) + "/comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        if (!engine_name(name)) continue;
        // Our own child cannot be reaped and its number reused before this: GLib reaps it only
        // once it has ended, and then the descriptor reports that it has.
        posix::UniqueFd handle(int(::syscall(SYS_pidfd_open, pid, 0)));
        if (handle) {
            engine.handles_.push_back(std::move(handle));
            continue;
        }
        const int code = errno;
        if (code != ESRCH)  // ESRCH: it has ended already
            log_warning(Finding, Error{"cannot hold process " + std::to_string(pid) + " (" + name + ")", code});
    }
    return engine;
}

std::size_t EngineProcesses::wait_for_end(std::chrono::milliseconds limit)
{
    // A process descriptor becomes readable once its process has ended.
    struct Watch {
        std::size_t* running;
        guint source;
    };
    std::size_t running = handles_.size();
    std::vector<Watch> watches(handles_.size(), Watch{&running, 0});
    for (std::size_t i = 0; i < handles_.size(); ++i)
        watches[i].source = g_unix_fd_add(
            handles_[i].get(), G_IO_IN,
            [](gint, GIOCondition, gpointer data) -> gboolean {
                auto* watch = static_cast<Watch*>(data);
                watch->source = 0;
                --*watch->running;
                return G_SOURCE_REMOVE;
            },
            &watches[i]);
    run_loop_until([&] { return running == 0; }, limit);
    for (auto& watch : watches)
        if (watch.source) g_source_remove(watch.source);
    return running;
}

}  // namespace shell::linux_shell
