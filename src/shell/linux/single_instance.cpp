// The single-instance facility of the first instance: it holds the lock and answers the hand-offs
// of later launches on the socket the claim is listening on. A failed or refused hand-off changes
// nothing but a warning, and no peer can hold the loop or a connection for long.
#include <glib-unix.h>
#include <glib.h>
#include <sys/socket.h>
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
#include "shell/callback_guard.hpp"
#include "shell/log.hpp"
#include "shell/posix/handoff_frame.hpp"
#include "shell/posix/instance_claim.hpp"
#include "shell/posix/os_failure.hpp"
#include "shell/posix/private_directory.hpp"

namespace shell::linux_shell {
namespace {

using posix::claim_instance;
using posix::FrameState;
using posix::hand_off_to_running_instance;
using posix::instance_directory;
using posix::os_failure;
using posix::ParsedFrame;
using posix::parse_frame;
using posix::UniqueFd;

constexpr char HandledAnswer = 1;
constexpr char Receiving[] = "receiving a second launch's hand-off";

// Set on the event-loop thread before the application is built; taken by the facility's setup.
InstanceClaimPtr adopted_claim;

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
            if (!claimed) {
                // Without the launcher's claim there is no telling a quit request: whatever the
                // outcome, this launch ends.
                (void)hand_off_to_running_instance(instance_directory(app.context().identity->identifier),
                                                   app.arguments());
                app.cleanup();
                end_process(0);  // by design: a second launch ends once it has handed over
            }
            claim = std::move(*claimed);
        }
        // Told here: the launcher that claimed had no log yet.
        for (const auto& warning : claim.warnings) log_warning(warning.operation, warning.error);
        lock_ = std::move(claim.lock);
        socket_path_ = std::exchange(claim.socket_path, {});
        listener_ = std::move(claim.listener);
        // Launches that connected since the claim wait in the backlog until the loop runs.
        if (listener_) watch_listener();
        return {};
    }

    // A launch from now on waits, unanswered, until the claim is let go, then takes the instance's
    // place (or, asking to quit, just ends): answered, it would end with nothing running.
    void stop_requests() override
    {
        if (listener_source_) g_source_remove(std::exchange(listener_source_, 0));
        if (retry_source_) g_source_remove(std::exchange(retry_source_, 0));
        for (auto& connection : connections_)
            for (guint* source : {&connection->source, &connection->deadline})
                if (*source) g_source_remove(std::exchange(*source, 0));
    }

    void cleanup() override
    {
        connections_.clear();
        if (listener_source_) g_source_remove(std::exchange(listener_source_, 0));
        if (retry_source_) g_source_remove(std::exchange(retry_source_, 0));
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
        guint deadline = 0;  // drops a peer that never completes its frame
        std::string received;

        ~Connection()
        {
            if (source) g_source_remove(source);
            if (deadline) g_source_remove(deadline);
        }
    };

    void watch_listener()
    {
        listener_source_ = g_unix_fd_add(listener_.get(), G_IO_IN, &SingleInstance::on_listener_ready, this);
    }

    static gboolean on_listener_ready(gint, GIOCondition, gpointer data)
    {
        auto* self = static_cast<SingleInstance*>(data);
        bool accepting = true;
        guard_callback(Receiving, [&] { accepting = self->accept_pending(); });
        if (accepting) return G_SOURCE_CONTINUE;
        // The connection stays in the backlog, so the listener stays readable: stop watching it
        // for a while rather than spin.
        self->listener_source_ = 0;
        self->retry_source_ = g_timeout_add(guint(timings::HandoffAcceptRetry.count()), &SingleInstance::on_accept_retry, self);
        return G_SOURCE_REMOVE;
    }

    static gboolean on_accept_retry(gpointer data)
    {
        auto* self = static_cast<SingleInstance*>(data);
        self->retry_source_ = 0;
        self->watch_listener();
        return G_SOURCE_REMOVE;
    }

    // False when accepting fails for a reason that lasts (out of descriptors).
    bool accept_pending()
    {
        for (;;) {
            UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
            if (!fd) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                // Nothing more waiting is the usual way out of the loop.
                if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
                // Told once until an accept works again.
                if (!std::exchange(accept_failing_, true))
                    log_warning(Receiving, os_failure("cannot accept a connection"));
                return false;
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
            // By then the sender has stopped waiting for its answer anyway.
            connection->deadline = g_timeout_add_seconds(static_cast<guint>(posix::AnswerLimit.count()),
                                                         &SingleInstance::on_connection_silent, connection.get());
        }
    }

    static gboolean on_connection_silent(gpointer data)
    {
        auto* connection = static_cast<Connection*>(data);
        connection->deadline = 0;
        guard_callback(Receiving, [connection] {
            log_warning(Receiving,
                        Error{"no complete hand-off within " + std::to_string(posix::AnswerLimit.count()) +
                              " s, only " + std::to_string(connection->received.size()) + " bytes; closed unanswered"});
        });
        connection->owner->take_connection(connection);
        return G_SOURCE_REMOVE;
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
    guint retry_source_ = 0;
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
