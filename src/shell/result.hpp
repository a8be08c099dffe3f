#pragma once
// Fallible shell operations answer with std::expected; errors keep the OS code when one exists.
#include <expected>
#include <string>

namespace shell {

struct Error {
    std::string message;
    int os_code = 0;  // errno on Linux, a Win32 error code on Windows; 0 when there is none
};

using Status = std::expected<void, Error>;
template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message, int os_code = 0)
{
    return std::unexpected(Error{std::move(message), os_code});
}

}  // namespace shell
