#pragma once
// The embedded application context: built once at start-up, then owned by the shell.
#include <optional>

#include "context/app_identity.hpp"
#include "context/image.hpp"
#include "context/window_definition.hpp"

namespace context {

struct Context {
    const AppIdentity* identity = &Identity;
    const MainWindowDefinition* main_window = &MainWindow;
    std::optional<RgbaImage> default_window_icon;
};

}  // namespace context
