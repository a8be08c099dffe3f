/*
 * Exports one tray icon object on the session bus, claims a bus name for it and asks the panel's
 * watcher to show it. Registration needs two things that arrive in either order from the main
 * loop: a name to give and a watcher to give it to. Each callback records its half and calls
 * try_register, which does nothing until both are there. The outcome goes to the hosted handler,
 * while clicks from the host come in through method_call. GDBus holds the item as a bare pointer
 * throughout, so the destructor has to withdraw every registration.
 */
#include "shell/linux/status_notifier_item.hpp"

#include <unistd.h>

#include <string_view>

#include "shell/callback_guard.hpp"
#include "shell/linux/activation.hpp"
#include "shell/log.hpp"

namespace shell::linux_shell {
namespace {

constexpr char ItemPath[] = "/StatusNotifierItem";
constexpr char ItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char WatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char WatcherPath[] = "/StatusNotifierWatcher";
constexpr char OwningName[] = "owning the tray icon's bus name";

// GDBus checks incoming calls and property reads against this description before the handlers see
// them. A property added here also needs a branch in get_property, and a method needs its argument
// types read in method_call.
constexpr char ItemXml[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <method name="ProvideXdgActivationToken"><arg name="token" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// The returned pointer is borrowed from the node, which is kept for the life of the process, so
// callers must not release it.
GDBusInterfaceInfo* item_interface()
{
    // Parsed once; a constant of the program.
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(ItemXml, nullptr);
    return g_dbus_node_info_lookup_interface(node, ItemInterface);
}

// Builds an array of at most one picture and returns it floating, for the caller or GDBus to take
// over. A null image or empty pixels give an empty array, which is still a valid value of the
// type. A 22 by 22 icon gives one entry with 22 * 22 * 4 = 1936 bytes.
GVariant* pixmaps(const context::RgbaImage* image, const std::vector<std::uint8_t>& argb)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    if (image && !argb.empty())
        g_variant_builder_add(&builder, "(ii@ay)", gint32(image->width), gint32(image->height),
                              g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
    return g_variant_builder_end(&builder);
}

bool cancelled(const GError* error)
{
    return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

}  // namespace

std::vector<std::uint8_t> argb32_from_rgba(const context::RgbaImage& image)
{
    std::vector<std::uint8_t> argb(image.rgba.size());
    // Moves alpha from last to first in each pixel: bytes 10 20 30 FF become FF 10 20 30. The
    // bound i + 3 keeps reads inside the buffer when the size is no multiple of four; with 7 bytes
    // only the first pixel is converted and the remaining three stay zero.
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        argb[i] = image.rgba[i + 3];
        argb[i + 1] = image.rgba[i];
        argb[i + 2] = image.rgba[i + 1];
        argb[i + 3] = image.rgba[i + 2];
    }
    return argb;
}

// The item is built on the heap because its address is handed to GDBus as callback data and must
// not change. A failure destroys the half-built item, whose destructor skips the ids that are
// still 0.
Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::create(GDBusConnection* bus,
                                                                       StatusNotifierProperties properties,
                                                                       StatusNotifierHandlers handlers)
{
    std::unique_ptr<StatusNotifierItem> item(new StatusNotifierItem());
    item->bus_ = retain(bus);
    item->properties_ = std::move(properties);
    item->handlers_ = std::move(handlers);
    // Converted once, after the properties have moved in, so that each read of IconPixmap only has
    // to pack the bytes.
    item->argb_ = argb32_from_rgba(item->properties_.icon);

    static const GDBusInterfaceVTable vtable{method_call, get_property, nullptr, {}};
    GErrorPtr error;
    // Exported before the name is requested, so that whoever learns the name already finds the
    // object behind it.
    item->object_id_ = g_dbus_connection_register_object(bus, ItemPath, item_interface(), &vtable, item.get(), nullptr,
                                                         &error.reset());
    if (item->object_id_ == 0)
        return fail("cannot export the tray icon on the session bus: " + error_text(error.get()));

    // The name hosts expect; our unique name stands in should it ever be taken.
    std::string name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
    // With process id 4242 the name is org.kde.StatusNotifierItem-4242-1. Without queueing, a name
    // that is already taken leads to name_lost at once instead of an open-ended wait.
    item->owner_id_ = g_bus_own_name_on_connection(bus, name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                                   name_acquired, name_lost, item.get(), nullptr);
    // Called now and whenever the panel's watcher comes, goes or is replaced.
    item->watch_id_ = g_bus_watch_name_on_connection(bus, WatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, watcher_appeared,
                                                     watcher_vanished, item.get(), nullptr);
    return item;
}

StatusNotifierItem::~StatusNotifierItem()
{
    // Cancelling makes the pending answer arrive as cancelled, and registered then returns without
    // touching the destroyed item. The hosted handler is not told about the destruction.
    if (registering_) g_cancellable_cancel(registering_.get());
    if (watch_id_) g_bus_unwatch_name(watch_id_);
    if (owner_id_) g_bus_unown_name(owner_id_);
    if (object_id_) g_dbus_connection_unregister_object(bus_.get(), object_id_);
}

void StatusNotifierItem::method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self)
{
    auto* item = static_cast<StatusNotifierItem*>(self);
    // Copied because it is compared again after the answer, when the invocation's own string may
    // be gone.
    const std::string name = method;
    // GDBus checked the arguments against the interface. They are read first: the invocation owns
    // them, and answering releases it.
    GdkPoint spot{0, 0};
    std::string token;
    if (name == "ProvideXdgActivationToken") {
        const gchar* text = nullptr;
        // The & borrows the string from parameters, hence the copy into token before the answer.
        g_variant_get(parameters, "(&s)", &text);
        token = text;
    } else if (name != "Scroll") {
        // The three remaining methods share the signature of two integers, x and y.
        g_variant_get(parameters, "(ii)", &spot.x, &spot.y);
    }
    // The caller need not wait for what the click does. Scroll does nothing.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    guard_callback("answering a tray icon click", [&] {
        if (name == "ProvideXdgActivationToken") {
            // Sent just before Activate, so that the window it shows may take the focus on Wayland.
            set_pending_activation_token(std::move(token));
        } else if (name == "Activate") {
            // click and context_menu are called without a check for emptiness, so whoever creates
            // the item must set both; only hosted may be left out.
            item->handlers_.click(MouseButton::Left, spot);
        } else if (name == "SecondaryActivate") {
            item->handlers_.click(MouseButton::Middle, spot);
        } else if (name == "ContextMenu") {
            // A right click reports the button first and then asks for the menu at the same spot.
            item->handlers_.click(MouseButton::Right, spot);
            item->handlers_.context_menu(spot);
        }
    });
}

// Answers from the properties given at creation, which this code does not change afterwards. Each
// value is returned floating and GDBus takes it over.
GVariant* StatusNotifierItem::get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                           const gchar* name, GError** error, gpointer self)
{
    auto* item = static_cast<StatusNotifierItem*>(self);
    const auto& p = item->properties_;
    std::string_view property = name;
    if (property == "Category") return g_variant_new_string("ApplicationStatus");
    if (property == "Id") return g_variant_new_string(p.id.c_str());
    if (property == "Title") return g_variant_new_string(p.title.c_str());
    if (property == "Status") return g_variant_new_string("Active");
    if (property == "WindowId") return g_variant_new_int32(0);
    if (property == "IconPixmap") return pixmaps(&p.icon, item->argb_);
    if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap") return pixmaps(nullptr, {});
    if (property == "IconName" || property == "OverlayIconName" || property == "AttentionIconName" ||
        property == "AttentionMovieName")
        return g_variant_new_string("");
    if (property == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", pixmaps(nullptr, {}), p.title.c_str(), "");
    if (property == "ItemIsMenu") return g_variant_new_boolean(false);
    // A D-Bus object path cannot be empty, so the root path is sent when there is no menu.
    if (property == "Menu") return g_variant_new_object_path(p.menu_path.empty() ? "/" : p.menu_path.c_str());
    // Returning null requires the error to be set, as GDBus passes it on as the reply.
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
}

void StatusNotifierItem::name_acquired(GDBusConnection*, const gchar* name, gpointer self)
{
    auto* item = static_cast<StatusNotifierItem*>(self);
    guard_callback(OwningName, [&] {
        item->service_ = name;
        item->try_register();
    });
}

// An empty service_ tells the two cases apart: the name was refused before anything was
// registered, so the unique name can replace it. Once service_ is set, a loss is only logged.
void StatusNotifierItem::name_lost(GDBusConnection* bus, const gchar* name, gpointer self)
{
    auto* item = static_cast<StatusNotifierItem*>(self);
    guard_callback(OwningName, [&] {
        // Lost after it was ours: only a closed connection takes it, and then there is nothing to
        // register on.
        if (!bus || !item->service_.empty()) {
            log_warning(OwningName, Error{"the session bus connection is gone"});
            return;
        }
        log_warning(OwningName, Error{std::string(name) + " cannot be owned; the unique name stands in"});
        // The bus assigns this name to the connection itself, so no other client can hold it and
        // registration can go ahead.
        item->service_ = g_dbus_connection_get_unique_name(bus);
        item->try_register();
    });
}

// If the name is not settled yet, try_register returns at once and name_acquired or name_lost
// makes the call later.
void StatusNotifierItem::watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self)
{
    auto* item = static_cast<StatusNotifierItem*>(self);
    item->watcher_present_ = true;
    item->try_register();
}

// GDBus also calls this once at the start when no watcher is running, so the hosted handler hears
// false even though the item was never shown.
void StatusNotifierItem::watcher_vanished(GDBusConnection*, const gchar*, gpointer self)
{
    auto* item = static_cast<StatusNotifierItem*>(self);
    item->watcher_present_ = false;
    // Without this, a late success from the old watcher could report the item as hosted after the
    // false below.
    if (item->registering_) g_cancellable_cancel(item->registering_.get());
    item->registering_.reset();
    item->report_hosted(false);
}

void StatusNotifierItem::try_register()
{
    if (service_.empty() || !watcher_present_) return;
    // A newer attempt replaces the one under way. The old call then ends as cancelled and returns
    // early in registered, so it cannot clear the new cancellable or report a stale result.
    if (registering_) g_cancellable_cancel(registering_.get());
    registering_ = adopt(g_cancellable_new());
    g_dbus_connection_call(bus_.get(), WatcherName, WatcherPath, WatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", service_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                           registering_.get(), registered, this);
}

void StatusNotifierItem::registered(GObject* bus, GAsyncResult* result, gpointer self)
{
    GErrorPtr error;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error.reset()));
    // A cancelled call belongs to a watcher that is gone, or to an item that is gone.
    if (cancelled(error.get())) return;
    // Only reached when the call was not cancelled, which is what guarantees that the item still
    // exists.
    auto* item = static_cast<StatusNotifierItem*>(self);
    item->registering_.reset();
    // The XEmbed icon stands in; a watcher that comes later is asked again.
    constexpr std::string_view Operation = "registering the tray icon with the StatusNotifierWatcher";
    if (!reply) guard_callback(Operation, [&] { log_warning(Operation, Error{error_text(error.get())}); });
    item->report_hosted(bool(reply));
}

// Repeated values are not filtered: a watcher that is replaced can bring false and then true, or
// the same value twice, so the handler must cope with both.
void StatusNotifierItem::report_hosted(bool hosted)
{
    if (handlers_.hosted) guard_callback("switching between the tray icon's forms", [&] { handlers_.hosted(hosted); });
}

}  // namespace shell::linux_shell
