#pragma once
// The engine answers its creation requests later, through the thread's messages, or never (a hung
// runtime, a broken install). Start-up waits for an answer with a nested loop, but never forever: a
// process stuck there would hold the single-instance claim, and every later launch would hand off to
// an invisible window.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/result.hpp"
#include "shell/timings.hpp"
#include "shell/windows/message_wait.hpp"

namespace shell::windows {

using timings::EngineAnswerLimit;

template <class T>
using Answer = std::function<void(Result<T>)>;

// Runs `start` with a receiver of the answer, then waits for it (messages dispatched meanwhile).
// `start` fails when nothing was started. The receiver may be called during `start` or after the
// wait has ended: it keeps what it needs.
template <class T>
Result<T> await_engine(const std::string& doing, const std::function<Status(Answer<T>)>& start)
{
    auto outcome = std::make_shared<std::optional<Result<T>>>();
    if (auto started = start([outcome](Result<T> answer) { *outcome = std::move(answer); }); !started)
        return std::unexpected(started.error());
    switch (dispatch_messages_until([&] { return outcome->has_value(); }, EngineAnswerLimit)) {
    case WaitEnd::Done: return std::move(**outcome);
    case WaitEnd::Quit: return fail("the program ended while " + doing);
    case WaitEnd::TimedOut:
        return fail("the browser engine gave no answer within " + std::to_string(EngineAnswerLimit.count()) +
                    " s while " + doing);
    case WaitEnd::Failed: break;
    }
    return fail("cannot wait for the browser engine while " + doing);
}

}  // namespace shell::windows
