#pragma once
// Our own COM objects: reference counting and QueryInterface for the interfaces they implement,
// and the engine's completion and event handlers made from a C++ function.
#include <atomic>
#include <functional>
#include <string_view>
#include <utility>

#include "shell/callback_guard.hpp"
#include "shell/windows/webview2/com_ptr.hpp"

namespace shell::windows {

template <class First, class... Rest>
class ComObject : public First, public Rest... {
public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;
    virtual ~ComObject() = default;

    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid == __uuidof(IUnknown))
            *object = static_cast<First*>(this);
        else
            static_cast<void>((offer<First>(iid, object) || ... || offer<Rest>(iid, object)));
        if (!*object) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }

private:
    template <class Interface>
    bool offer(REFIID iid, void** object)
    {
        if (iid != __uuidof(Interface)) return false;
        *object = static_cast<Interface*>(this);
        return true;
    }

    std::atomic<ULONG> references_{1};  // the creator's, taken over by ComPtr::adopt
};

template <class Method>
struct InvokeArguments;
template <class Interface, class A, class B>
struct InvokeArguments<HRESULT (STDMETHODCALLTYPE Interface::*)(A, B)> {
    using First = A;
    using Second = B;
};

// Every handler interface of the SDK has one method, Invoke(sender or error code, arguments).
template <class Interface, class A, class B>
class Handler final : public ComObject<Interface> {
public:
    Handler(std::string_view operation, std::function<HRESULT(A, B)> function)
        : operation_(operation), function_(std::move(function))
    {
    }

    HRESULT STDMETHODCALLTYPE Invoke(A a, B b) override
    {
        HRESULT result = E_FAIL;
        guard_callback(operation_, [&] { result = function_(a, b); });
        return result;
    }

private:
    std::string_view operation_;  // a literal, for the log
    std::function<HRESULT(A, B)> function_;
};

// A handler of Interface calling `function` (exceptions end in the log as `operation`).
template <class Interface, class Function>
ComPtr<Interface> make_handler(std::string_view operation, Function&& function)
{
    using Arguments = InvokeArguments<decltype(&Interface::Invoke)>;
    using Made = Handler<Interface, typename Arguments::First, typename Arguments::Second>;
    return ComPtr<Interface>::adopt(new Made(operation, std::forward<Function>(function)));
}

}  // namespace shell::windows
