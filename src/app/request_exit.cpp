#include "app/request_exit.hpp"

#include <cstdio>
#include <cstdlib>

namespace host {

void request_exit(shell::App& app, int code)
{
    if (app.post_exit(code)) return;
    app.cleanup();
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace host
