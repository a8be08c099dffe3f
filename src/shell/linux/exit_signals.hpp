#pragma once
// SIGTERM (a logout, kill), SIGINT (Ctrl+C) and SIGHUP (a closed terminal) as events of the main
// loop, so that they end the program the way Quit does instead of killing it on the spot.
#include <glib.h>

#include <array>
#include <functional>
#include <string_view>

namespace shell::linux_shell {

class ExitSignals {
public:
    // Called on the main loop with the signal's name ("SIGTERM"), once for each signal received.
    using Handler = std::function<void(std::string_view signal)>;

    // From now on the three signals no longer end the process by themselves: received before the
    // loop runs, they wait for it.
    explicit ExitSignals(Handler handler);
    ~ExitSignals();
    ExitSignals(const ExitSignals&) = delete;
    ExitSignals& operator=(const ExitSignals&) = delete;

private:
    struct Watch {
        ExitSignals* owner = nullptr;
        int number = 0;
        const char* name = "";
        guint source = 0;
    };
    static gboolean on_signal(gpointer watch);

    Handler handler_;
    std::array<Watch, 3> watches_;
};

}  // namespace shell::linux_shell
