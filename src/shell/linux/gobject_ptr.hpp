#pragma once
// Owning pointers for GLib and GObject resources, so no error path needs a hand-written unref.
#include <glib-object.h>

#include <memory>
#include <string>

namespace shell::linux_shell {

struct GObjectUnref {
    void operator()(gpointer object) const
    {
        if (object) g_object_unref(object);
    }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
    void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GErrorFree {
    void operator()(GError* e) const
    {
        if (e) g_error_free(e);
    }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

// Adopts a floating or full reference returned by a constructor.
template <class T>
GObjectPtr<T> adopt(T* object)
{
    return GObjectPtr<T>(object);
}

// Takes an extra reference on an object owned elsewhere.
template <class T>
GObjectPtr<T> retain(T* object)
{
    return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

inline std::string error_text(const GError* error)
{
    return error && error->message ? error->message : "unknown error";
}

}  // namespace shell::linux_shell
