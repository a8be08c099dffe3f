// The desktop's media controls on Linux: an MPRIS player on the session bus. GNOME's and KDE's
// panels, XFCE's sound plugin, the media-key daemons and playerctl all find players there.
// The engine's web process publishes a player of its own for a page with media, under the engine's
// name, with no desktop entry and no raise or quit; no setting of the engine takes it away. The
// page watch turns its commands into the page's media-session actions, which end up here, so both
// players press the same button.
#include <unistd.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/callback_guard.hpp"
#include "shell/linux/cache_file.hpp"
#include "shell/linux/glib_handle.hpp"
#include "shell/linux/page_media_watch.hpp"
#include "shell/linux/player_metadata.hpp"
#include "shell/log.hpp"
#include "shell/media_controls.hpp"

namespace shell {
namespace linux_shell {
namespace {

constexpr const char* BusName = "org.mpris.MediaPlayer2.radiozelmora";
constexpr const char* ObjectPath = "/org/mpris/MediaPlayer2";
constexpr std::string_view RootInterface = "org.mpris.MediaPlayer2";
constexpr std::string_view PlayerInterface = "org.mpris.MediaPlayer2.Player";
// The station is one endless track.
constexpr const char* TrackId = "/com/radiozelmora/desktop/track/live";
constexpr std::string_view ArtFolder = "player-art";
constexpr std::string_view ArtName = "logo.png";

// No track list and no fullscreen. Rate and Volume are writable as the interface has them, but a
// live stream plays at one rate and the page owns its volume: writes change nothing.
constexpr const char* Introspection = R"xml(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" type="x" name="Offset"/></method>
    <method name="SetPosition"><arg direction="in" type="o" name="TrackId"/><arg direction="in" type="x" name="Position"/></method>
    <method name="OpenUri"><arg direction="in" type="s" name="Uri"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read">
      <annotation name="org.freedesktop.DBus.Property.EmitsChangedSignal" value="false"/>
    </property>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read">
      <annotation name="org.freedesktop.DBus.Property.EmitsChangedSignal" value="false"/>
    </property>
  </interface>
</node>)xml";

const char* status_text(PlaybackState state)
{
    switch (state) {
    case PlaybackState::Playing: return "Playing";
    case PlaybackState::Paused: return "Paused";
    case PlaybackState::Stopped: return "Stopped";
    }
    return "Stopped";
}

std::optional<MediaCommand> command_named(std::string_view interface, std::string_view method)
{
    if (interface == RootInterface) {
        if (method == "Raise") return MediaCommand::Raise;
        if (method == "Quit") return MediaCommand::Quit;
    } else if (interface == PlayerInterface) {
        if (method == "PlayPause") return MediaCommand::PlayPause;
        if (method == "Play") return MediaCommand::Play;
        if (method == "Pause") return MediaCommand::Pause;
        if (method == "Stop") return MediaCommand::Stop;
    }
    return std::nullopt;
}

class MprisPlayer final : public MediaControls {
public:
    explicit MprisPlayer(MediaControlsSettings settings) : settings_(std::move(settings)) {}

    PlaybackState playback_state() const override { return page_.state; }

    Status setup(App& app) override
    {
        app_ = &app;
        GErrorPtr error;
        node_.reset(g_dbus_node_info_new_for_xml(Introspection, &error.reset()));
        if (!node_) return fail("the media player's interface description: " + error_text(error.get()));
        keep_art();
        set_page_media_listener([this](const PageMedia& media) { page_changed(media); },
                                [this](MediaCommand command) { command_received(command); });
        // A second, unguarded instance gets a name of its own rather than waiting in line for ours.
        owner_ = g_bus_own_name(G_BUS_TYPE_SESSION, BusName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_bus, nullptr,
                                on_name_lost, this, nullptr);
        return {};
    }

    // The media player leaves the bus at once, with the tray icon.
    void stop_requests() override { cleanup(); }

    void cleanup() override
    {
        set_page_media_listener({}, {});
        for (guint* owner : {&owner_, &instance_owner_})
            if (*owner) g_bus_unown_name(std::exchange(*owner, 0));
        if (connection_) {
            for (guint& id : registrations_)
                if (id) g_dbus_connection_unregister_object(connection_.get(), std::exchange(id, 0));
            // A Quit's reply and the name's release reach the bus before the process ends.
            g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr);
            connection_.reset();
        }
    }

private:
    void keep_art()
    {
        if (settings_.art_png.empty()) return;
        auto path = keep_cache_file(settings_.desktop_entry, ArtFolder, ArtName, settings_.art_png);
        if (!path) {
            log_warning("keeping the media player's picture", path.error());
            return;
        }
        GCharPtr uri(g_filename_to_uri(path->c_str(), nullptr, nullptr));
        if (uri) art_url_ = uri.get();
    }

    static void on_bus(GDBusConnection* connection, const gchar*, gpointer data)
    {
        guard_callback("publishing the media player", [&] { static_cast<MprisPlayer*>(data)->publish(connection); });
    }

    static void on_name_lost(GDBusConnection* connection, const gchar* name, gpointer data)
    {
        guard_callback("naming the media player",
                       [&] { static_cast<MprisPlayer*>(data)->name_lost(connection, name); });
    }

    void publish(GDBusConnection* connection)
    {
        connection_ = retain(connection);
        for (std::size_t i = 0; i < registrations_.size(); ++i) {
            GErrorPtr error;
            registrations_[i] = g_dbus_connection_register_object(connection, ObjectPath, node_->interfaces[i], &VTable,
                                                                  this, nullptr, &error.reset());
            if (!registrations_[i]) log_warning("publishing the media player", Error{error_text(error.get())});
        }
    }

    void name_lost(GDBusConnection* connection, std::string_view name)
    {
        if (!connection) {
            log_warning("publishing the media player", Error{"no session bus"});
            return;
        }
        if (name != BusName || instance_owner_) {
            log_warning("publishing the media player", Error{"the bus name " + std::string(name) + " was taken"});
            return;
        }
        // The media player naming convention for a second instance.
        const std::string instance = std::string(BusName) + ".instance" + std::to_string(getpid());
        instance_owner_ = g_bus_own_name_on_connection(connection, instance.c_str(),
                                                       G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, nullptr, nullptr, nullptr,
                                                       nullptr);
    }

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                        GVariant*, GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* self = static_cast<MprisPlayer*>(data);
        const auto command = command_named(interface, method);
        if (std::string_view(method) == "OpenUri") {
            g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED,
                                                          "This player plays only the station");
            return;
        }
        // Next, Previous, Seek and SetPosition do nothing: the matching Can* properties say so.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (command) guard_callback("answering the media controls", [&] { self->command_received(*command); });
    }

    void command_received(MediaCommand command)
    {
        if (app_ && settings_.on_command) settings_.on_command(*app_, command);
    }

    // The interface says a Rate of 0 acts as Pause; any other write is ignored, and the unchanged
    // value is announced so that a panel's slider moves back.
    static gboolean on_set(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                           GVariant* value, GError**, gpointer data)
    {
        guard_callback("answering the media controls", [&] {
            auto* self = static_cast<MprisPlayer*>(data);
            const std::string_view property = name;
            if (property == "Rate" && g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE) &&
                g_variant_get_double(value) == 0.0)
                self->command_received(MediaCommand::Pause);
            if (property == "Rate" || property == "Volume")
                self->announce(property, g_variant_new_double(1.0));
        });
        return TRUE;
    }

    static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* name,
                            GError** error, gpointer data)
    {
        GVariant* value = nullptr;
        guard_callback("reading the media player's properties",
                       [&] { value = static_cast<MprisPlayer*>(data)->property(interface, name); });
        if (!value)
            g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s.%s", interface, name);
        return value;
    }

    GVariant* property(std::string_view interface, std::string_view name) const
    {
        if (interface == RootInterface) {
            if (name == "CanQuit" || name == "CanRaise") return g_variant_new_boolean(true);
            if (name == "HasTrackList") return g_variant_new_boolean(false);
            if (name == "Identity") return g_variant_new_string(settings_.identity.c_str());
            if (name == "DesktopEntry") return g_variant_new_string(settings_.desktop_entry.c_str());
            if (name == "SupportedUriSchemes" || name == "SupportedMimeTypes") return g_variant_new_strv(nullptr, 0);
            return nullptr;
        }
        if (name == "PlaybackStatus") return g_variant_new_string(status_text(page_.state));
        if (name == "Metadata") return metadata();
        if (name == "Rate" || name == "MinimumRate" || name == "MaximumRate" || name == "Volume")
            return g_variant_new_double(1.0);
        if (name == "Position") return g_variant_new_int64(0);
        if (name == "CanPlay" || name == "CanPause" || name == "CanControl") return g_variant_new_boolean(true);
        if (name == "CanGoNext" || name == "CanGoPrevious" || name == "CanSeek") return g_variant_new_boolean(false);
        return nullptr;
    }

    GVariant* metadata() const
    {
        return player_metadata(TrackId, page_.title.empty() ? settings_.default_title : page_.title, art_url_);
    }

    void page_changed(const PageMedia& media)
    {
        const bool state_changed = media.state != page_.state, title_changed = media.title != page_.title;
        page_ = media;
        if (!state_changed && !title_changed) return;
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE_VARDICT);
        if (state_changed)
            g_variant_builder_add(&changed, "{sv}", "PlaybackStatus", g_variant_new_string(status_text(page_.state)));
        if (title_changed) g_variant_builder_add(&changed, "{sv}", "Metadata", metadata());
        emit_changed(&changed);
    }

    void announce(std::string_view name, GVariant* value)
    {
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&changed, "{sv}", std::string(name).c_str(), value);
        emit_changed(&changed);
    }

    void emit_changed(GVariantBuilder* changed)
    {
        if (!connection_) {
            g_variant_builder_clear(changed);
            return;
        }
        GErrorPtr error;
        if (!g_dbus_connection_emit_signal(
                connection_.get(), nullptr, ObjectPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                g_variant_new("(sa{sv}as)", std::string(PlayerInterface).c_str(), changed, nullptr), &error.reset()))
            log_warning("telling the desktop what the player does", Error{error_text(error.get())});
    }

    static constexpr GDBusInterfaceVTable VTable{on_call, on_get, on_set, {}};

    MediaControlsSettings settings_;
    App* app_ = nullptr;
    GDBusNodeInfoPtr node_;
    std::string art_url_;
    PageMedia page_;
    GObjectPtr<GDBusConnection> connection_;
    guint owner_ = 0;
    guint instance_owner_ = 0;
    std::array<guint, 2> registrations_{};
};

}  // namespace
}  // namespace linux_shell

std::unique_ptr<MediaControls> make_media_controls(MediaControlsSettings settings)
{
    return std::make_unique<linux_shell::MprisPlayer>(std::move(settings));
}

}  // namespace shell
