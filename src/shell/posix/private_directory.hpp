#pragma once
// The single-instance guard's private directory: where the lock file and the socket live.
#include <string>
#include <string_view>

#include "shell/posix/unique_fd.hpp"
#include "shell/result.hpp"

namespace shell::posix {

// $XDG_RUNTIME_DIR/<identifier>. Without a usable XDG_RUNTIME_DIR (unset, empty or relative):
// <identifier>-instance in the user's cache directory ($XDG_CACHE_HOME, else ~/.cache), which is
// created (0700) when missing. Empty when there is no home to put it in.
std::string instance_directory(std::string_view identifier);

// Creates the directory with mode 0700, or opens the existing one after checking that it is a
// real directory (not a symbolic link), owned by this user and closed to everyone else.
Result<UniqueFd> open_private_directory(const std::string& path);

}  // namespace shell::posix
