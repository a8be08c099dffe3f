#pragma once
// The embedded application context: built once at start-up, then owned by the shell. This folder
// holds what is compiled into the program (identity, window definition, access table, web content)
// and the pure logic over it (access check, Brotli decoding, local-origin serving, content sniffing,
// UTF-8): standard C++ and Brotli only, no GUI and no I/O.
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
