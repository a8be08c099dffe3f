#include "shell/linux/loop_timer.hpp"

#include <glib.h>

#include <algorithm>
#include <utility>

#include "shell/callback_guard.hpp"

namespace shell::linux_shell {
namespace {

class LoopTimer final : public Timer {
public:
    LoopTimer(std::chrono::milliseconds delay, std::function<void()> fired) : fired_(std::move(fired))
    {
        using std::chrono::milliseconds;
        using std::chrono::seconds;
        if (delay >= seconds(1) && delay % seconds(1) == milliseconds(0)) {
            source_ = g_timeout_add_seconds(guint(std::chrono::duration_cast<seconds>(delay).count()), on_fired, this);
        } else {
            source_ = g_timeout_add(guint(std::max(delay, milliseconds(0)).count()), on_fired, this);
        }
    }

    ~LoopTimer() override
    {
        if (source_) g_source_remove(source_);
    }

    LoopTimer(const LoopTimer&) = delete;
    LoopTimer& operator=(const LoopTimer&) = delete;

private:
    // The source is gone and the callback taken out before it runs, so that it may delete us.
    static gboolean on_fired(gpointer data)
    {
        auto* self = static_cast<LoopTimer*>(data);
        self->source_ = 0;
        auto fired = std::move(self->fired_);
        if (fired) guard_callback("running a timer", [&] { fired(); });
        return G_SOURCE_REMOVE;
    }

    std::function<void()> fired_;
    guint source_ = 0;
};

}  // namespace

std::unique_ptr<Timer> start_loop_timer(std::chrono::milliseconds delay, std::function<void()> fired)
{
    return std::make_unique<LoopTimer>(delay, std::move(fired));
}

}  // namespace shell::linux_shell
