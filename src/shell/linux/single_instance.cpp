// The single-instance facility of the first instance: it holds the lock and listens on the socket
// for the hand-offs of later launches. A failed or refused hand-off changes nothing but a warning.
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "shell/app.hpp"
#include "shell/end_process.hpp"
#include "shell/facilities.hpp"
#include "shell/handoff_payload.hpp"
#include "shell/instance_claim.hpp"
#include "shell/linux/activation.hpp"
#include "shell/linux/callback_guard.hpp"
#include "shell/log.hpp"
#include "shell/posix/handoff_frame.hpp"
#include "shell/posix/instance_claim.hpp"
#include "shell/posix/private_directory.hpp"

namespace shell::linux_shell {
namespace {

using posix::claim_instance;
using posix::FrameState;
using posix::hand_off_to_running_instance;
using posix::instance_directory;
using posix::ParsedFrame;
using posix::parse_frame;
using posix::socket_address;
using posix::SocketFileName;
using posix::UniqueFd;

constexpr char HandledAnswer = 1;
constexpr char Listening[] = "listening for second launches";
constexpr char Receiving[] = "receiving a second launch's hand-off";

// Set on the event-loop thread before the application is built; taken by the facility's setup.
InstanceClaimPtr adopted_claim;

// The failed call's errno, read before building the message can change it.
Error os_failure(std::string_view what, std::string_view path = {})
{
    const int code = errno;
    std::string message(what);
    if (!path.empty()) message.append(" ").append(path);
    return Error{std::move(message), code};
}

class SingleInstance final : public Facility {
public:
    explicit SingleInstance(SecondLaunchHandler handler) : handler_(std::move(handler)) {}
    ~SingleInstance() override { cleanup(); }

    std::string_view name() const override { return "single-instance"; }

    Status setup(App& app) override
    {
        app_ = &app;
        InstanceClaim claim;
        if (adopted_claim) {
            // The launcher claimed the instance before the GUI was loaded.
            claim = std::move(*adopted_claim);
            adopted_claim.reset();
        } else {
            auto claimed = claim_instance(app.context().identity->identifier);
            if (!claimed) return std::unexpected(claimed.error());
            if (!*claimed) {
                hand_off_to_running_instance(instance_directory(app.context().identity->identifier), app.arguments());
                app.cleanup();
                end_process(0);  // by design: a second launch ends once it has handed over
            }
            claim = std::move(**claimed);
        }
        if (!claim.lock) {
            // Like a mutex that cannot be created: the program runs on as a first instance.
            log_warning("guarding the single instance",
                        Error{"no usable lock file in " + claim.path + "; this instance runs unguarded"});
            return {};
        }
        lock_ = std::move(claim.lock);
        listen_on(claim.directory.get(), claim.path + "/" + std::string(SocketFileName));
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

    // Without the socket the instance runs on unreachable: later launches give up after their
    // bounded wait and end.
    void listen_on(int directory_fd, const std::string& socket_path)
    {
        const auto address = socket_address(socket_path);
        if (!address) return log_warning(Listening, Error{"the socket path is too long: " + socket_path});
        // A socket file left by an instance that died is ours to replace: we hold the lock.
        if (::unlinkat(directory_fd, std::string(SocketFileName).c_str(), 0) != 0 && errno != ENOENT)
            return log_warning(Listening, os_failure("cannot remove the old socket", socket_path));
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd) return log_warning(Listening, os_failure("cannot create a socket"));
        if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
            return log_warning(Listening, os_failure("cannot bind the socket", socket_path));
        socket_path_ = socket_path;
        if (::listen(fd.get(), SOMAXCONN) != 0)
            return log_warning(Listening, os_failure("cannot listen on", socket_path));
        listener_ = std::move(fd);
        listener_source_ = g_unix_fd_add(listener_.get(), G_IO_IN, &SingleInstance::on_listener_ready, this);
    }

    static gboolean on_listener_ready(gint, GIOCondition, gpointer data)
    {
        guard_callback(Receiving, [data] { static_cast<SingleInstance*>(data)->accept_pending(); });
        return G_SOURCE_CONTINUE;
    }

    void accept_pending()
    {
        for (;;) {
            UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
            if (!fd) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                // Nothing more waiting is the usual way out of the loop. A failure that lasts (out of
                // descriptors) wakes us again and again, so it is told once until an accept works.
                if (errno != EAGAIN && errno != EWOULDBLOCK && !std::exchange(accept_failing_, true))
                    log_warning(Receiving, os_failure("cannot accept a connection"));
                return;
            }
            accept_failing_ = false;
            ucred peer{};
            socklen_t size = sizeof peer;
            if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
                log_warning(Receiving, os_failure("cannot tell who is connecting; closed unanswered"));
                continue;
            }
            if (peer.uid != ::geteuid()) {
                log_warning(Receiving, Error{"a connection from user " + std::to_string(peer.uid) +
                                             ", not this one; closed unanswered"});
                continue;
            }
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
        auto state = FrameState::Invalid;  // also what an exception while reading leaves
        guard_callback(Receiving, [&] { state = self->read_from(*connection, frame); });
        if (state == FrameState::Incomplete) return G_SOURCE_CONTINUE;
        // Returning G_SOURCE_REMOVE drops the source; the connection leaves the list before the
        // handler runs, so nothing the handler does can pull it from under us.
        connection->source = 0;
        auto owned = self->take_connection(connection);
        if (state == FrameState::Complete) {
            guard_callback("taking over a second launch", [&] { self->deliver(frame); });
            if (::send(owned->fd.get(), &HandledAnswer, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1)
                log_warning(Receiving, os_failure("cannot answer the second launch"));
        }
        return G_SOURCE_REMOVE;
    }

    // Reads what has arrived. Incomplete: wait for more. Invalid: cut off, unreadable or over a
    // cap, rejected with a warning.
    FrameState read_from(Connection& connection, ParsedFrame& frame)
    {
        char chunk[65536];
        for (;;) {
            const auto got = ::recv(connection.fd.get(), chunk, sizeof chunk, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return FrameState::Incomplete;
            if (got < 0) {
                log_warning(Receiving, os_failure("cannot read the connection"));
                return FrameState::Invalid;
            }
            if (got == 0) {
                log_warning(Receiving, Error{"cut off after " + std::to_string(connection.received.size()) + " bytes"});
                return FrameState::Invalid;
            }
            connection.received.append(chunk, static_cast<std::size_t>(got));
            const auto state = parse_frame(connection.received, frame);
            if (state == FrameState::Invalid)
                log_warning(Receiving, Error{"the message or the activation token is over its size cap"});
            if (state != FrameState::Incomplete) return state;
        }
    }

    void deliver(const ParsedFrame& frame)
    {
        auto handoff = decode_handoff_message(frame.tag, frame.payload);
        // The frame's size caps were checked while reading: only the tag can be wrong here.
        if (!handoff) {
            log_warning(Receiving, Error{"unknown tag " + std::to_string(frame.tag) + "; answered and dropped"});
            return;
        }
        if (!app_ || !handler_) return;
        set_pending_activation_token(std::string(frame.token));
        handler_(*app_, std::move(handoff->arguments), std::move(handoff->working_directory));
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
    bool accept_failing_ = false;
    std::string socket_path_;
    std::list<std::unique_ptr<Connection>> connections_;
};

}  // namespace
}  // namespace shell::linux_shell

namespace shell {

void adopt_single_instance_claim(InstanceClaimPtr claim)
{
    linux_shell::adopted_claim = std::move(claim);
}

std::unique_ptr<Facility> make_single_instance(SecondLaunchHandler on_second_launch)
{
    return std::make_unique<linux_shell::SingleInstance>(std::move(on_second_launch));
}

}  // namespace shell
