#pragma once
// The one-shot timers of the main thread's loop: each is a WM_TIMER of one window of ours, whose
// procedure hands it to fire(). A callback may destroy its own Timer (a new one replaces it): the
// callback is taken out of the table before it runs, so the Timer's end finds nothing to cancel.
#include <chrono>
#include <functional>
#include <map>
#include <memory>

#include "shell/app.hpp"
#include "shell/result.hpp"
#include "shell/windows/win32.hpp"

namespace shell::windows {

class LoopTimers {
public:
    // `window` belongs to the calling thread and outlives this table.
    explicit LoopTimers(HWND window);
    LoopTimers(const LoopTimers&) = delete;
    LoopTimers& operator=(const LoopTimers&) = delete;
    // Timers still pending are cancelled; Timer objects kept elsewhere then do nothing at their end.
    ~LoopTimers();

    // Calls `callback` once after `delay`: from one second on rounded up to whole seconds, as on Linux.
    Result<std::unique_ptr<Timer>> start(std::chrono::milliseconds delay, std::function<void()> callback);
    // The window got WM_TIMER with this id: runs its callback, once. False when it is not ours.
    bool fire(UINT_PTR id);

    // The delay handed to SetTimer for `delay`.
    static UINT timer_delay(std::chrono::milliseconds delay);

private:
    struct Table {
        HWND window;
        UINT_PTR last_id = 0;
        std::map<UINT_PTR, std::function<void()>> pending;
    };
    class Entry;

    std::shared_ptr<Table> table_;
};

}  // namespace shell::windows
