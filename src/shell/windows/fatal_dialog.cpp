#include "shell/windows/fatal_dialog.hpp"

#include <string>

#include "context/app_identity.hpp"
#include "shell/fatal_error.hpp"
#include "shell/windows/wide_text.hpp"
#include "shell/windows/win32.hpp"

namespace shell::windows {
namespace {

void present(std::string_view message)
{
    ::MessageBoxW(nullptr, widen(message).c_str(), widen(context::Identity.product_name).c_str(),
                  MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace

void install_fatal_dialog()
{
    set_fatal_error_presenter(&present);
}

}  // namespace shell::windows
