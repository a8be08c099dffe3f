#include "shell/linux/sandbox_probe.hpp"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/log.hpp"
#include "shell/timings.hpp"

namespace shell::linux_shell {
namespace {

// Where Debian's WebKitGTK runs them from (its launcher's command line names both in full).
constexpr const char* Bubblewrap = "/usr/bin/bwrap";
constexpr const char* DbusProxy = "/usr/bin/xdg-dbus-proxy";

// What the engine's launcher asks of bwrap for the web process: new mount, pid, network and UTS
// namespaces, a fresh /proc and /dev and a private /tmp. It names no user namespace: bwrap makes
// one by itself for anyone but root, and that is the step the systems above refuse.
constexpr const char* ProbeArguments[] = {
    "--unshare-pid", "--unshare-net", "--unshare-uts", "--ro-bind", "/", "/", "--proc", "/proc",
    "--dev",         "/dev",          "--tmpfs",       "/tmp",      "--", "true",
};

std::string first_line(std::string_view text)
{
    return std::string(text.substr(0, text.find('\n')));
}

std::unexpected<Error> os_failure(const std::string& what, int code)
{
    return fail(what + ": " + g_strerror(code), code);
}

}  // namespace

SandboxProbe SandboxProbe::start()
{
    SandboxProbe probe;
    if (g_getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS")) {
        probe.switched_off_ = true;
        return probe;
    }
    const std::string program = test_stand_in("ZELMORA_TEST_SANDBOX_PROBE").value_or(Bubblewrap);
    if (!g_file_test(DbusProxy, G_FILE_TEST_IS_EXECUTABLE)) {
        probe.refused_ = Error{std::string(DbusProxy) + " is missing (package xdg-dbus-proxy)"};
        return probe;
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const char* argument : ProbeArguments) argv.push_back(const_cast<char*>(argument));
    argv.push_back(nullptr);

    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
        probe.refused_ = os_failure("cannot run " + program, errno).error();
        return probe;
    }
    posix::UniqueFd errors(pipe_ends[0]), errors_in(pipe_ends[1]);
    // posix_spawn, not GLib's fork: the process has the whole toolkit mapped by now, and copying its
    // page tables would cost the start a few milliseconds. Only standard error comes back to us.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errors_in.get(), STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        probe.refused_ = os_failure("cannot run " + program, spawned).error();
        return probe;
    }
    probe.pid_ = pid;
    probe.ended_ = posix::UniqueFd(int(::syscall(SYS_pidfd_open, pid, 0)));
    probe.errors_ = std::move(errors);
    return probe;
}

// Ended by the program's end or a failed start before anyone asked: not left behind.
SandboxProbe::~SandboxProbe()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool SandboxProbe::sandbox_usable(std::chrono::milliseconds limit)
{
    if (switched_off_) return false;
    auto ok = outcome(limit);
    if (!ok) log_warning("running the web pages in the engine's sandbox; they run without it", ok.error());
    switched_off_ = true;  // asked once: the engine's setting cannot change afterwards
    return ok.has_value();
}

Status SandboxProbe::outcome(std::chrono::milliseconds limit)
{
    if (refused_) return std::unexpected(*refused_);
    if (pid_ <= 0) return fail("the probe was not started");
    if (!ended_) return os_failure("cannot follow bwrap", errno);

    // Nothing else runs yet: a plain wait for the process's end, bounded.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd ended{ended_.get(), POLLIN, 0};
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int ready = ::poll(&ended, 1, int(std::max(left.count(), std::int64_t(0))));
        if (ready > 0) break;
        if (ready == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(std::exchange(pid_, 0), nullptr, 0);
            return fail("bwrap gave no answer within " + std::to_string(limit.count()) + " ms");
        }
        if (errno != EINTR) return os_failure("waiting for bwrap", errno);
    }
    int status = 0;
    if (::waitpid(std::exchange(pid_, 0), &status, 0) < 0) return os_failure("waiting for bwrap", errno);
    if (WIFSIGNALED(status)) return fail("bwrap ended by signal " + std::to_string(WTERMSIG(status)));
    if (const int code = WEXITSTATUS(status); code != 0) {
        std::string text = "bwrap failed (exit status " + std::to_string(code) + ")";
        // It has ended: what it wrote is all in the pipe.
        char said[512];
        const ssize_t n = ::read(errors_.get(), said, sizeof said);
        if (auto line = first_line(std::string_view(said, n > 0 ? std::size_t(n) : 0)); !line.empty())
            text += ": " + line;
        return fail(text);
    }
    return {};
}

}  // namespace shell::linux_shell
