#include "shell/linux/sandbox_probe.hpp"

#include <string>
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

struct Wait {
    bool ended = false;
    bool timed_out = false;
    GErrorPtr error;
    GCharPtr errors;  // what the probe wrote to its standard error
};

std::string first_line(const char* text)
{
    std::string line(text ? text : "");
    line = line.substr(0, line.find('\n'));
    return line;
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
    std::vector<const gchar*> argv{program.c_str()};
    for (const char* argument : ProbeArguments) argv.push_back(argument);
    argv.push_back(nullptr);
    GErrorPtr error;
    probe.process_ = adopt(g_subprocess_newv(argv.data(),
                                             GSubprocessFlags(G_SUBPROCESS_FLAGS_STDIN_INHERIT |
                                                              G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                              G_SUBPROCESS_FLAGS_STDERR_PIPE),
                                             &error.reset()));
    if (!probe.process_) probe.refused_ = Error{"cannot run " + program + ": " + error_text(error.get())};
    return probe;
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
    if (!process_) return fail("the probe was not started");

    // A context of our own: the wait dispatches nothing of the program's, and nothing else runs yet.
    GMainContext* own = g_main_context_new();
    g_main_context_push_thread_default(own);
    Wait wait;
    GObjectPtr<GCancellable> cancel = adopt(g_cancellable_new());
    g_subprocess_communicate_utf8_async(
        process_.get(), nullptr, cancel.get(),
        [](GObject* process, GAsyncResult* result, gpointer data) {
            auto* w = static_cast<Wait*>(data);
            g_subprocess_communicate_utf8_finish(G_SUBPROCESS(process), result, nullptr, &w->errors.reset(),
                                                 &w->error.reset());
            w->ended = true;
        },
        &wait);
    GSourcePtr timer(g_timeout_source_new(guint(limit.count())));
    g_source_set_callback(
        timer.get(),
        [](gpointer data) -> gboolean {
            static_cast<Wait*>(data)->timed_out = true;
            return G_SOURCE_REMOVE;
        },
        &wait, nullptr);
    g_source_attach(timer.get(), own);
    while (!wait.ended && !wait.timed_out) g_main_context_iteration(own, true);
    const bool answered = wait.ended;
    if (!answered) {
        g_subprocess_force_exit(process_.get());
        g_cancellable_cancel(cancel.get());
        while (!wait.ended) g_main_context_iteration(own, true);
    }
    timer.reset();
    g_main_context_pop_thread_default(own);
    g_main_context_unref(own);

    if (!answered)
        return fail("bwrap gave no answer within " + std::to_string(limit.count()) + " ms");
    if (wait.error) return fail("waiting for bwrap: " + error_text(wait.error.get()));
    if (g_subprocess_get_if_signaled(process_.get()))
        return fail("bwrap ended by signal " + std::to_string(g_subprocess_get_term_sig(process_.get())));
    if (int status = g_subprocess_get_exit_status(process_.get()); status != 0) {
        std::string text = "bwrap failed (exit status " + std::to_string(status) + ")";
        if (auto line = first_line(wait.errors.get()); !line.empty()) text += ": " + line;
        return fail(text);
    }
    return {};
}

}  // namespace shell::linux_shell
