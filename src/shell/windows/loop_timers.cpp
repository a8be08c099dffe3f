#include "shell/windows/loop_timers.hpp"

#include <algorithm>
#include <utility>

#include "shell/callback_guard.hpp"
#include "shell/windows/os_failure.hpp"

namespace shell::windows {

class LoopTimers::Entry final : public Timer {
public:
    Entry(std::weak_ptr<Table> table, UINT_PTR id) : table_(std::move(table)), id_(id) {}
    ~Entry() override
    {
        auto table = table_.lock();
        if (!table || table->pending.erase(id_) == 0) return;  // fired already, or the loop is gone
        ::KillTimer(table->window, id_);
    }

private:
    std::weak_ptr<Table> table_;
    UINT_PTR id_;
};

LoopTimers::LoopTimers(HWND window) : table_(std::make_shared<Table>(Table{window, 0, {}})) {}

LoopTimers::~LoopTimers()
{
    for (const auto& [id, callback] : table_->pending) ::KillTimer(table_->window, id);
}

UINT LoopTimers::timer_delay(std::chrono::milliseconds delay)
{
    using namespace std::chrono;
    const auto rounded = delay >= 1s ? duration_cast<milliseconds>(ceil<seconds>(delay)) : delay;
    return UINT(std::clamp<long long>(rounded.count(), USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM));
}

Result<std::unique_ptr<Timer>> LoopTimers::start(std::chrono::milliseconds delay, std::function<void()> callback)
{
    // Ids are never used twice, so a late WM_TIMER of a cancelled timer cannot reach a new one.
    const UINT_PTR id = ++table_->last_id;
    if (!::SetTimer(table_->window, id, timer_delay(delay), nullptr)) return os_failure("cannot set a timer");
    table_->pending.emplace(id, std::move(callback));
    return std::make_unique<Entry>(table_, id);
}

bool LoopTimers::fire(UINT_PTR id)
{
    // Window timers repeat: this one has had its one turn.
    ::KillTimer(table_->window, id);
    auto found = table_->pending.find(id);
    if (found == table_->pending.end()) return false;
    auto callback = std::move(found->second);
    table_->pending.erase(found);
    guard_callback("running a timer", callback);
    return true;
}

}  // namespace shell::windows
