#include "shell/linux/single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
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
#include <list>
#include <memory>
#include <optional>
#include <thread>

#include "shell/app.hpp"
#include "shell/facilities.hpp"
#include "shell/handoff_payload.hpp"
#include "shell/linux/activation.hpp"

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

namespace {

using Clock = std::chrono::steady_clock;
constexpr int ConnectAttempts = 40;
constexpr auto ConnectPause = std::chrono::milliseconds(25);
constexpr auto AnswerTimeout = std::chrono::seconds(10);
constexpr char HandledAnswer = 1;

struct ParsedFrame {
    std::uint32_t tag;
    std::string_view payload;
    std::string_view token;
};

enum class FrameState { Incomplete, Complete, Invalid };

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

class SingleInstance final : public Facility {
public:
    explicit SingleInstance(SecondLaunchHandler handler) : handler_(std::move(handler)) {}
    ~SingleInstance() override { cleanup(); }

    std::string_view name() const override { return "single-instance"; }

    Status setup(App& app) override
    {
        app_ = &app;
        const auto directory = instance_directory(app.context().identity->identifier);
        auto dir = open_private_directory(directory);
        if (!dir) {
            if (dir.error().unsafe) return std::unexpected(dir.error().error);
            // Like a mutex that cannot be created: run as the first instance, unguarded.
            return {};
        }
        lock_ = UniqueFd(::openat(dir->get(), std::string(LockFileName).c_str(),
                                  O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!lock_) return {};
        int lock_error;
        do lock_error = ::flock(lock_.get(), LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
        while (lock_error == EINTR);
        const auto socket_path = directory + "/" + std::string(SocketFileName);
        if (lock_error == EWOULDBLOCK) hand_off(app, socket_path);
        if (lock_error != 0) {
            lock_.reset();
            return {};
        }
        listen_on(dir->get(), socket_path);
        return {};
    }

    void cleanup() override
    {
        connections_.clear();
        if (listener_source_) g_source_remove(std::exchange(listener_source_, 0));
        listener_.reset();
        // Only the lock holder touches the socket file, and it does so before letting go of the lock.
        if (!socket_path_.empty()) ::unlink(std::exchange(socket_path_, {}).c_str());
        lock_.reset();
    }

private:
    struct Connection {
        SingleInstance* owner;
        UniqueFd fd;
        guint source = 0;
        std::string received;

        ~Connection()
        {
            if (source) g_source_remove(source);
        }
    };

    [[noreturn]] void hand_off(App& app, const std::string& socket_path)
    {
        const auto arguments = app.arguments();
        const auto payload = encode_handoff_payload(current_directory(), arguments);
        const auto address = socket_address(socket_path);
        // An oversized message would be refused by the running instance anyway.
        if (address && payload.size() <= MaxHandoffMessageSize) {
            if (auto fd = connect_to_first_instance(*address))
                send_handoff(fd.get(), frame_handoff(HandoffTag, payload, launcher_activation_token()));
        }
        app.cleanup();
        ::_exit(0);
    }

    void listen_on(int directory_fd, const std::string& socket_path)
    {
        const auto address = socket_address(socket_path);
        if (!address) return;
        // A socket file left by an instance that died is ours to replace: we hold the lock.
        if (::unlinkat(directory_fd, std::string(SocketFileName).c_str(), 0) != 0 && errno != ENOENT) return;
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd) return;
        if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) return;
        socket_path_ = socket_path;
        if (::listen(fd.get(), SOMAXCONN) != 0) return;
        listener_ = std::move(fd);
        listener_source_ = g_unix_fd_add(listener_.get(), G_IO_IN, &SingleInstance::on_listener_ready, this);
    }

    static gboolean on_listener_ready(gint, GIOCondition, gpointer data)
    {
        static_cast<SingleInstance*>(data)->accept_pending();
        return G_SOURCE_CONTINUE;
    }

    void accept_pending()
    {
        for (;;) {
            UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
            if (!fd) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;
            }
            ucred peer{};
            socklen_t size = sizeof peer;
            if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid())
                continue;  // not this user: closed unanswered
            auto& connection = connections_.emplace_back(std::make_unique<Connection>(this, std::move(fd)));
            const auto events = static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR);
            connection->source =
                g_unix_fd_add(connection->fd.get(), events, &SingleInstance::on_connection_ready, connection.get());
        }
    }

    static gboolean on_connection_ready(gint, GIOCondition, gpointer data)
    {
        auto* connection = static_cast<Connection*>(data);
        auto* self = connection->owner;
        ParsedFrame frame{};
        const auto state = self->read_from(*connection, frame);
        if (state == FrameState::Incomplete) return G_SOURCE_CONTINUE;
        // Returning G_SOURCE_REMOVE drops the source; the connection leaves the list before the
        // handler runs, so nothing the handler does can pull it from under us.
        connection->source = 0;
        auto owned = self->take_connection(connection);
        if (state == FrameState::Complete) {
            self->deliver(frame);
            (void)::send(owned->fd.get(), &HandledAnswer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        return G_SOURCE_REMOVE;
    }

    // Reads what has arrived. Incomplete: wait for more. Invalid: cut off or over a cap, rejected.
    FrameState read_from(Connection& connection, ParsedFrame& frame)
    {
        char chunk[65536];
        for (;;) {
            const auto got = ::recv(connection.fd.get(), chunk, sizeof chunk, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return FrameState::Incomplete;
            if (got <= 0) return FrameState::Invalid;
            connection.received.append(chunk, static_cast<std::size_t>(got));
            if (const auto state = parse_frame(connection.received, frame); state != FrameState::Incomplete)
                return state;
        }
    }

    void deliver(const ParsedFrame& frame)
    {
        auto handoff = decode_handoff_message(frame.tag, frame.payload);
        if (!handoff || !app_ || !handler_) return;
        set_pending_activation_token(std::string(frame.token));
        try {
            handler_(*app_, std::move(handoff->arguments), std::move(handoff->working_directory));
        } catch (...) {
            // Nothing may unwind into GLib; a failed hand-off changes nothing.
        }
    }

    std::unique_ptr<Connection> take_connection(Connection* connection)
    {
        std::unique_ptr<Connection> owned;
        for (auto it = connections_.begin(); it != connections_.end(); ++it) {
            if (it->get() != connection) continue;
            owned = std::move(*it);
            connections_.erase(it);
            break;
        }
        return owned;
    }

    SecondLaunchHandler handler_;
    App* app_ = nullptr;
    UniqueFd lock_;
    UniqueFd listener_;
    guint listener_source_ = 0;
    std::string socket_path_;
    std::list<std::unique_ptr<Connection>> connections_;
};

}  // namespace
}  // namespace shell::linux_shell

namespace shell {

std::unique_ptr<Facility> make_single_instance(SecondLaunchHandler on_second_launch)
{
    return std::make_unique<linux_shell::SingleInstance>(std::move(on_second_launch));
}

}  // namespace shell
