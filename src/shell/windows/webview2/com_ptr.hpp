#pragma once
// One reference to a COM object, released when the owner goes. An out-parameter is passed as
// `&pointer.reset()`, as with the handles of win_handle.hpp.
#include <unknwn.h>

#include <cstddef>
#include <utility>

namespace shell::windows {

template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    ComPtr(const ComPtr& other) : value_(other.value_)
    {
        if (value_) value_->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept
    {
        std::swap(value_, other.value_);
        return *this;
    }
    ~ComPtr() { reset(); }

    // Takes over a reference the caller holds (a new object, an out-parameter).
    static ComPtr adopt(T* owned)
    {
        ComPtr pointer;
        pointer.value_ = owned;
        return pointer;
    }
    // Adds a reference of its own (an argument of a callback, which the caller keeps).
    static ComPtr retain(T* borrowed)
    {
        if (borrowed) borrowed->AddRef();
        return adopt(borrowed);
    }

    T* get() const { return value_; }
    T* operator->() const { return value_; }
    explicit operator bool() const { return value_ != nullptr; }

    // Releases what is held and returns the empty slot for a function that fills in a new one.
    T*& reset()
    {
        if (T* old = std::exchange(value_, nullptr)) old->Release();
        return value_;
    }

    // The same object's interface U, or empty when it has none (an older engine).
    template <class U>
    ComPtr<U> query() const
    {
        ComPtr<U> other;
        if (value_) value_->QueryInterface(__uuidof(U), reinterpret_cast<void**>(&other.reset()));
        return other;
    }

private:
    T* value_ = nullptr;
};

}  // namespace shell::windows
