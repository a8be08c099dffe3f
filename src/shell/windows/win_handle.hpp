#pragma once
// The one RAII vocabulary for Win32 handles: an alias per handle type, so that no error path needs
// a hand-written CloseHandle, RegCloseKey or DestroyIcon. An out-parameter is passed as
// `&handle.reset()`.
#include <utility>

#include "shell/windows/win32.hpp"

namespace shell::windows {

// Owns one handle and releases it with Free, which is never called with the empty value.
template <class T, auto Free, T Empty = T{}>
class Handle {
public:
    Handle() = default;
    explicit Handle(T owned) : value_(owned) {}
    Handle(Handle&& other) noexcept : value_(std::exchange(other.value_, Empty)) {}
    Handle& operator=(Handle&& other) noexcept
    {
        if (this != &other) reset(std::exchange(other.value_, Empty));
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    T get() const { return value_; }
    explicit operator bool() const { return value_ != Empty; }
    T release() { return std::exchange(value_, Empty); }

    // Releases what is held and returns the empty slot for a function that fills in a new one.
    T& reset(T owned = Empty)
    {
        if (T old = std::exchange(value_, owned); old != Empty) Free(old);
        return value_;
    }

private:
    T value_ = Empty;
};

inline void close_handle(HANDLE handle) { ::CloseHandle(handle); }
inline void close_key(HKEY key) { ::RegCloseKey(key); }
inline void destroy_icon(HICON icon) { ::DestroyIcon(icon); }
inline void delete_gdi_object(HGDIOBJ object) { ::DeleteObject(object); }
inline void destroy_menu(HMENU menu) { ::DestroyMenu(menu); }
inline void destroy_window(HWND window) { ::DestroyWindow(window); }
inline void local_free(void* memory) { ::LocalFree(memory); }

using UniqueHandle = Handle<HANDLE, close_handle>;  // kernel objects whose failure value is null
using UniqueKey = Handle<HKEY, close_key>;
using UniqueIcon = Handle<HICON, destroy_icon>;
using UniqueBitmap = Handle<HBITMAP, delete_gdi_object>;
using UniqueBrush = Handle<HBRUSH, delete_gdi_object>;
using UniqueMenu = Handle<HMENU, destroy_menu>;
using UniqueWindow = Handle<HWND, destroy_window>;
template <class T>
using LocalPtr = Handle<T*, local_free>;  // what the system allocated with LocalAlloc

}  // namespace shell::windows
