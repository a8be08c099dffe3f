#pragma once
// After start-up the host's handlers let every failed window, tray, script or start-at-login
// operation pass: nothing is shown and nothing retried. Each such failure still leaves one
// warning behind, so that a bug report has something in it.
#include <string_view>

#include "shell/log.hpp"
#include "shell/result.hpp"

namespace host {

inline void ignore_failure(std::string_view operation, const shell::Status& status)
{
    if (!status) shell::log_warning(operation, status.error());
}

// A query that fails counts as no.
inline bool yes(std::string_view operation, const shell::Result<bool>& answer)
{
    if (!answer) shell::log_warning(operation, answer.error());
    return answer.value_or(false);
}

}  // namespace host
