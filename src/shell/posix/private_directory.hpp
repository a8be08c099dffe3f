#pragma once
// The single-instance guard's private directory: where the lock file and the socket live.
#include <expected>
#include <string>
#include <string_view>

#include "shell/posix/unique_fd.hpp"
#include "shell/result.hpp"

namespace shell::posix {

// $XDG_RUNTIME_DIR/<identifier>. Without a usable XDG_RUNTIME_DIR (unset, empty or relative):
// /tmp/<identifier>-<uid>, always /tmp and not $TMPDIR, so that every launch of the user
// agrees on it whatever its environment.
std::string instance_directory(std::string_view identifier);

struct DirectoryError {
    Error error;
    // The directory exists but another user could reach into it: never use it.
    bool unsafe = false;
};

// Creates the directory with mode 0700, or opens the existing one after checking that it is a
// real directory (not a symbolic link), owned by this user and closed to everyone else.
std::expected<UniqueFd, DirectoryError> open_private_directory(const std::string& path);

}  // namespace shell::posix
