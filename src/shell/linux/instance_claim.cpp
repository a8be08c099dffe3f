// Claiming the single instance and handing a launch over to the running one. Plain POSIX: a
// second launch runs this before any GUI library is loaded.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "shell/handoff_payload.hpp"
#include "shell/instance_claim.hpp"
#include "shell/linux/single_instance.hpp"

namespace shell::linux_shell {

void UniqueFd::reset(int fd)
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

std::string instance_directory(std::string_view identifier)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Relative paths are invalid in XDG variables and are ignored.
    if (runtime && runtime[0] == '/') return std::string(runtime) + "/" + std::string(identifier);
    return "/tmp/" + std::string(identifier) + "-" + std::to_string(geteuid());
}

namespace {

std::unexpected<DirectoryError> refuse(const std::string& path, const std::string& problem)
{
    return std::unexpected(DirectoryError{
        {"refusing to use single-instance directory " + path + ": it " + problem, 0}, true});
}

std::unexpected<DirectoryError> unavailable(const std::string& what, const std::string& path, int code)
{
    return std::unexpected(
        DirectoryError{{"cannot " + what + " single-instance directory " + path + ": " + std::strerror(code), code},
                       false});
}

std::string octal_mode(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

std::expected<UniqueFd, DirectoryError> open_private_directory(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return unavailable("create", path, errno);

    struct stat link_info {};
    if (::lstat(path.c_str(), &link_info) != 0) return unavailable("inspect", path, errno);
    if (S_ISLNK(link_info.st_mode)) return refuse(path, "is a symbolic link");
    if (!S_ISDIR(link_info.st_mode)) return refuse(path, "is not a directory");

    // Check what was actually opened, so a swap after lstat cannot slip through.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        if (errno == ELOOP || errno == ENOTDIR) return refuse(path, "is not a real directory");
        return unavailable("open", path, errno);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return unavailable("inspect", path, errno);
    if (info.st_uid != geteuid())
        return refuse(path, "belongs to user " + std::to_string(info.st_uid) + ", not to this user (" +
                                std::to_string(geteuid()) + ")");
    if ((info.st_mode & 077) != 0)
        return refuse(path, "is open to other users (mode " + octal_mode(info.st_mode) +
                                "), it must be private to its owner (0700)");
    return fd;
}

namespace {

void put_u32(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint32_t get_u32(std::string_view in)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= std::uint32_t(static_cast<unsigned char>(in[i])) << (8 * i);
    return value;
}

}  // namespace

std::string frame_handoff(std::uint32_t tag, std::string_view payload, std::string_view activation_token)
{
    std::string frame;
    frame.reserve(12 + payload.size() + activation_token.size());
    put_u32(frame, tag);
    put_u32(frame, static_cast<std::uint32_t>(payload.size()));
    frame.append(payload);
    put_u32(frame, static_cast<std::uint32_t>(activation_token.size()));
    frame.append(activation_token);
    return frame;
}

// Reads a frame from the bytes received so far; lengths over the caps make it invalid at once.
FrameState parse_frame(std::string_view bytes, ParsedFrame& frame)
{
    if (bytes.size() < 8) return FrameState::Incomplete;
    const std::size_t payload_size = get_u32(bytes.substr(4));
    if (payload_size > MaxHandoffMessageSize) return FrameState::Invalid;
    if (bytes.size() < 8 + payload_size + 4) return FrameState::Incomplete;
    const std::size_t token_size = get_u32(bytes.substr(8 + payload_size));
    if (token_size > MaxActivationTokenSize) return FrameState::Invalid;
    if (bytes.size() < 12 + payload_size + token_size) return FrameState::Incomplete;
    frame = {get_u32(bytes), bytes.substr(8, payload_size), bytes.substr(12 + payload_size, token_size)};
    return FrameState::Complete;
}

std::optional<sockaddr_un> socket_address(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr int ConnectAttempts = 40;
constexpr auto ConnectPause = std::chrono::milliseconds(25);
constexpr auto AnswerTimeout = std::chrono::seconds(10);

std::string current_directory()
{
    std::string buffer(256, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size())) return buffer.c_str();
        if (errno != ERANGE || buffer.size() > (std::size_t{1} << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::string launcher_activation_token()
{
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
        if (const char* value = std::getenv(name); value && *value) return value;
    return {};
}

// Waits for the socket to become ready for `events` until the deadline.
bool wait_for(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

UniqueFd connect_to_first_instance(const sockaddr_un& address)
{
    // The first instance may hold the lock without having bound its socket yet.
    for (int attempt = 0; attempt < ConnectAttempts; ++attempt) {
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (fd && ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
        std::this_thread::sleep_for(ConnectPause);
    }
    return {};
}

// Sends the frame and waits for the answer, all within the answer timeout; the outcome does not matter.
void send_handoff(int fd, std::string_view frame)
{
    const auto deadline = Clock::now() + AnswerTimeout;
    while (!frame.empty()) {
        const auto sent = ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            frame.remove_prefix(static_cast<std::size_t>(sent));
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_for(fd, POLLOUT, deadline)) return;
        } else {
            return;
        }
    }
    char answer = 0;
    while (wait_for(fd, POLLIN, deadline)) {
        const auto got = ::recv(fd, &answer, 1, 0);
        if (got >= 0 || (errno != EINTR && errno != EAGAIN)) return;
    }
}

}  // namespace

void hand_off_to_running_instance(const std::string& directory, std::span<const std::string> arguments)
{
    const auto payload = encode_handoff_payload(current_directory(), arguments);
    const auto address = socket_address(directory + "/" + std::string(SocketFileName));
    // An oversized message would be refused by the running instance anyway.
    if (!address || payload.size() > MaxHandoffMessageSize) return;
    if (auto fd = connect_to_first_instance(*address))
        send_handoff(fd.get(), frame_handoff(HandoffTag, payload, launcher_activation_token()));
}

std::expected<std::optional<InstanceClaim>, Error> claim_instance(std::string_view identifier)
{
    InstanceClaim claim;
    claim.path = instance_directory(identifier);
    auto dir = open_private_directory(claim.path);
    if (!dir) {
        if (dir.error().unsafe) return std::unexpected(dir.error().error);
        // Like a mutex that cannot be created: run as the first instance, unguarded.
        return claim;
    }
    UniqueFd lock(::openat(dir->get(), std::string(LockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                           0600));
    if (!lock) return claim;
    int lock_error;
    do lock_error = ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    while (lock_error == EINTR);
    if (lock_error == EWOULDBLOCK) return std::nullopt;
    if (lock_error != 0) return claim;
    claim.directory = std::move(*dir);
    claim.lock = std::move(lock);
    return claim;
}

}  // namespace shell::linux_shell

namespace shell {

Result<InstanceClaimHandles> claim_single_instance_or_hand_off(std::string_view identifier,
                                                               std::span<const std::string> arguments)
{
    auto claim = linux_shell::claim_instance(identifier);
    if (!claim) return std::unexpected(claim.error());
    if (!*claim) {
        linux_shell::hand_off_to_running_instance(linux_shell::instance_directory(identifier), arguments);
        std::fflush(nullptr);
        ::_exit(0);
    }
    auto& held = **claim;
    return InstanceClaimHandles{held.directory.release(), held.lock.release(), held.path};
}

}  // namespace shell
