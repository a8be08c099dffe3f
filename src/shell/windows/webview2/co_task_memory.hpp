#pragma once
// What COM hands over in memory from CoTaskMemAlloc: texts of the engine, ours to free.
#include <objbase.h>

#include <string>

#include "shell/windows/wide_text.hpp"
#include "shell/windows/win_handle.hpp"

namespace shell::windows {

inline void co_task_free(wchar_t* memory)
{
    ::CoTaskMemFree(memory);
}
using CoTaskText = Handle<wchar_t*, co_task_free>;

// A text of the engine in UTF-8; empty when it gave none.
inline std::string narrow(const CoTaskText& text)
{
    return text ? narrow(std::wstring_view(text.get())) : std::string();
}

// A copy for the engine to free: the answer of a property that reads as text.
inline HRESULT co_task_copy(std::wstring_view text, LPWSTR* out)
{
    if (!out) return E_POINTER;
    *out = static_cast<wchar_t*>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!*out) return E_OUTOFMEMORY;
    text.copy(*out, text.size());
    (*out)[text.size()] = L'\0';
    return S_OK;
}

}  // namespace shell::windows
