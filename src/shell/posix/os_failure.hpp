#pragma once
// An Error for a failed system call, carrying its errno.
#include <cerrno>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell::posix {

// Reads errno before building the message can change it.
inline Error os_failure(std::string_view what, std::string_view path = {})
{
    const int code = errno;
    std::string message(what);
    if (!path.empty()) message.append(" ").append(path);
    return Error{std::move(message), code};
}

}  // namespace shell::posix
