#include "shell/posix/instance_claim.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "shell/end_process.hpp"
#include "shell/handoff_payload.hpp"
#include "shell/posix/handoff_frame.hpp"
#include "shell/posix/private_directory.hpp"

namespace shell::posix {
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

}  // namespace shell::posix

namespace shell {

void InstanceClaimRelease::operator()(InstanceClaim* claim) const
{
    delete claim;
}

Result<InstanceClaimPtr> claim_single_instance_or_hand_off(std::string_view identifier,
                                                           std::span<const std::string> arguments)
{
    auto claim = posix::claim_instance(identifier);
    if (!claim) return std::unexpected(claim.error());
    if (!*claim) {
        posix::hand_off_to_running_instance(posix::instance_directory(identifier), arguments);
        end_process(0);
    }
    return InstanceClaimPtr(new InstanceClaim(std::move(**claim)));
}

}  // namespace shell
