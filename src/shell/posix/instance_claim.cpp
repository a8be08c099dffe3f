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
#include "shell/fatal_exit.hpp"
#include "shell/handoff_payload.hpp"
#include "shell/posix/activation_token.hpp"
#include "shell/posix/handoff_frame.hpp"
#include "shell/posix/os_failure.hpp"
#include "shell/posix/private_directory.hpp"
#include "shell/take_over.hpp"

namespace shell::posix {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int ConnectAttempts = 40;

std::string current_directory()
{
    std::string buffer(256, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size())) return buffer.c_str();
        if (errno != ERANGE || buffer.size() > (std::size_t{1} << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
}

// The running instance checks the token too; checked here as well, because a token over the
// frame's cap would have the whole hand-off refused.
std::string launcher_activation_token()
{
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        if (is_usable_activation_token(value)) return value;
        write_standard_error(std::string("handing over to the running instance: ") + name +
                             " is not a usable activation token; the window is raised without it\n");
        return {};
    }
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

// Sends the frame and waits for the answer, all within the answer timeout. A connection closed or
// reset before the answer means the instance has gone (its listener's backlog is dropped with it).
HandoffOutcome send_handoff(int fd, std::string_view frame)
{
    const auto deadline = Clock::now() + AnswerLimit;
    while (!frame.empty()) {
        const auto sent = ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            frame.remove_prefix(static_cast<std::size_t>(sent));
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_for(fd, POLLOUT, deadline)) return HandoffOutcome::NoAnswer;
        } else {
            return HandoffOutcome::InstanceLeft;
        }
    }
    char answer = 0;
    while (wait_for(fd, POLLIN, deadline)) {
        const auto got = ::recv(fd, &answer, 1, 0);
        if (got == 1) return HandoffOutcome::Answered;
        if (got == 0 || (errno != EINTR && errno != EAGAIN)) return HandoffOutcome::InstanceLeft;
    }
    return HandoffOutcome::NoAnswer;
}

// Bound by the claim, before the GUI libraries load, so that a launch arriving meanwhile waits in
// the backlog and is answered once the event loop runs, instead of finding no socket. Without the
// socket the instance runs on unreachable: later launches give up after their bounded wait.
void listen_on(InstanceClaim& claim, int directory_fd, const std::string& socket_path)
{
    const auto warn = [&claim](Error error) { claim.warnings.push_back({Listening, std::move(error)}); };
    const auto address = socket_address(socket_path);
    if (!address) return warn(Error{"the socket path is too long: " + socket_path});
    // A socket file left by an instance that died is ours to replace: we hold the lock.
    if (::unlinkat(directory_fd, std::string(SocketFileName).c_str(), 0) != 0 && errno != ENOENT)
        return warn(os_failure("cannot remove the old socket", socket_path));
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return warn(os_failure("cannot create a socket"));
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
        return warn(os_failure("cannot bind the socket", socket_path));
    claim.socket_path = socket_path;
    if (::listen(fd.get(), SOMAXCONN) != 0) return warn(os_failure("cannot listen on", socket_path));
    claim.listener = std::move(fd);
}

}  // namespace

HandoffOutcome hand_off_to_running_instance(const std::string& directory, std::span<const std::string> arguments)
{
    if (directory.empty()) return HandoffOutcome::Unreachable;
    const auto payload = encode_handoff_payload(current_directory(), arguments);
    const auto address = socket_address(directory + "/" + std::string(SocketFileName));
    if (!address) return HandoffOutcome::Unreachable;
    // An oversized message would be refused by the running instance anyway.
    if (payload.size() > MaxHandoffMessageSize) return HandoffOutcome::NoAnswer;
    auto fd = connect_to_first_instance(*address);
    if (!fd) return HandoffOutcome::Unreachable;
    return send_handoff(fd.get(), frame_handoff(HandoffTag, payload, launcher_activation_token()));
}

std::optional<InstanceClaim> claim_instance(std::string_view identifier)
{
    InstanceClaim claim;
    // Each failure here is like a mutex that cannot be created: this launch becomes the first
    // instance, unguarded, and the log says why.
    const auto unguarded = [&claim](Error error) {
        error.message += "; this instance runs unguarded";
        claim.warnings.push_back({Guarding, std::move(error)});
        return std::optional(std::move(claim));
    };
    const auto path = instance_directory(identifier);
    if (path.empty()) return unguarded(Error{"no runtime directory and no home directory to keep the lock in"});
    auto dir = open_private_directory(path);
    if (!dir) return unguarded(dir.error());
    const auto lock_path = path + "/" + std::string(LockFileName);
    UniqueFd lock(
        ::openat(dir->get(), std::string(LockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock) return unguarded(os_failure("cannot open the lock file", lock_path));
    int lock_error;
    do lock_error = ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    while (lock_error == EINTR);
    if (lock_error == EWOULDBLOCK) return std::nullopt;
    if (lock_error != 0) return unguarded(Error{"cannot lock " + lock_path, lock_error});
    claim.lock = std::move(lock);
    listen_on(claim, dir->get(), path + "/" + std::string(SocketFileName));
    return claim;
}

}  // namespace shell::posix

namespace shell {

void InstanceClaimRelease::operator()(InstanceClaim* claim) const
{
    // A claim let go without being adopted (a --quit that found nothing to end) leaves no socket
    // file behind; like the facility's clean-up, before the lock goes.
    if (claim && claim->lock && !claim->socket_path.empty()) ::unlink(claim->socket_path.c_str());
    delete claim;
}

InstanceClaimPtr claim_single_instance_or_hand_off(std::string_view identifier, std::span<const std::string> arguments,
                                                   IfInstanceLeaves if_it_leaves)
{
    auto claim = claim_or_take_over(
        [&] { return posix::claim_instance(identifier); },
        [&] { return posix::hand_off_to_running_instance(posix::instance_directory(identifier), arguments); },
        [] { std::this_thread::sleep_for(posix::ConnectPause); }, if_it_leaves);
    if (!claim) end_process(0);
    return InstanceClaimPtr(new InstanceClaim(std::move(*claim)));
}

}  // namespace shell
