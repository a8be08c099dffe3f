#pragma once
// The one RAII vocabulary for GLib and GObject handles: an alias per C type, so no error path
// needs a hand-written unref or free. A GError out-parameter is passed as `&error.reset()`.
// GObject-based types of any library (GTK, WebKit, JSC, dbusmenu) use GObjectPtr; the boxed and
// ref-counted WebKit and Soup types have theirs in webkit_handle.hpp, so that this header stays
// free of the engine's headers.
#include <gio/gio.h>
#include <glib-object.h>
#include <glib.h>

#include <string>
#include <utility>

namespace shell::linux_shell {

// Owns one T* and releases it with Free (which is never called with null).
template <class T, auto Free>
class Handle {
public:
    Handle() = default;
    explicit Handle(T* owned) : p_(owned) {}
    Handle(Handle&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept
    {
        if (this != &other) reset(std::exchange(other.p_, nullptr));
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    T* release() { return std::exchange(p_, nullptr); }

    // Releases what is held and returns the empty slot, so that `&handle.reset()` can be handed
    // to a C function that fills in a new T*.
    T*& reset(T* owned = nullptr)
    {
        if (T* old = std::exchange(p_, owned)) Free(old);
        return p_;
    }

private:
    T* p_ = nullptr;
};

// GObject references. adopt() takes a reference the caller owns (a constructor's result);
// retain() takes a new one on an object owned elsewhere.
inline void unref_object(gpointer object)
{
    g_object_unref(object);
}
template <class T>
using GObjectPtr = Handle<T, unref_object>;

template <class T>
GObjectPtr<T> adopt(T* object)
{
    return GObjectPtr<T>(object);
}

template <class T>
GObjectPtr<T> retain(T* object)
{
    return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

using GErrorPtr = Handle<GError, g_error_free>;
using GCharPtr = Handle<gchar, g_free>;
using GStrvPtr = Handle<gchar*, g_strfreev>;
using GBytesPtr = Handle<GBytes, g_bytes_unref>;
using GVariantPtr = Handle<GVariant, g_variant_unref>;
using GKeyFilePtr = Handle<GKeyFile, g_key_file_unref>;
using GMainLoopPtr = Handle<GMainLoop, g_main_loop_unref>;
using GUriPtr = Handle<GUri, g_uri_unref>;
using GDBusNodeInfoPtr = Handle<GDBusNodeInfo, g_dbus_node_info_unref>;
using GDirPtr = Handle<GDir, g_dir_close>;

// An attached source: detached from its context and released together.
inline void destroy_source(GSource* source)
{
    g_source_destroy(source);
    g_source_unref(source);
}
using GSourcePtr = Handle<GSource, destroy_source>;

// The message of an error, for our own error texts.
inline std::string error_text(const GError* error)
{
    return error && error->message ? error->message : "unknown error";
}

}  // namespace shell::linux_shell
