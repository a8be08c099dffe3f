#pragma once
// One instance per user: a lock file held with flock and an AF_UNIX socket, both in a private
// directory named by the application identifier. The first instance answers hand-offs on the
// socket from its event loop; a second launch sends its working directory and arguments there
// and ends with exit code 0.
#include <sys/un.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "shell/result.hpp"

namespace shell::linux_shell {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    ~UniqueFd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset(int fd = -1);
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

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

inline constexpr std::string_view LockFileName = "lock";
inline constexpr std::string_view SocketFileName = "socket";
inline constexpr std::size_t MaxActivationTokenSize = 4096;

// What travels on the socket: tag (u32 LE), payload length (u32 LE), payload, token length
// (u32 LE), activation token. The running instance answers with one byte once it is handled.
std::string frame_handoff(std::uint32_t tag, std::string_view payload, std::string_view activation_token);

struct ParsedFrame {
    std::uint32_t tag;
    std::string_view payload;
    std::string_view token;
};

enum class FrameState { Incomplete, Complete, Invalid };

// Reads a frame from the bytes received so far; lengths over the caps make it invalid at once.
FrameState parse_frame(std::string_view bytes, ParsedFrame& frame);

std::optional<sockaddr_un> socket_address(const std::string& path);

struct InstanceClaim {
    std::string path;   // the private directory
    UniqueFd directory;
    UniqueFd lock;      // empty: running unguarded (no usable directory or lock file)
};

// The first instance gets its claim; std::nullopt means another instance holds the lock. An
// unsafe existing directory is an error.
std::expected<std::optional<InstanceClaim>, Error> claim_instance(std::string_view identifier);

// Sends the working directory and arguments to the running instance and waits, within the
// bounds, for its answer. Whatever happens, the caller then ends with exit code 0.
void hand_off_to_running_instance(const std::string& directory, std::span<const std::string> arguments);

}  // namespace shell::linux_shell
