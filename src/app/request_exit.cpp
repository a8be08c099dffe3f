#include "app/request_exit.hpp"

#include "shell/end_process.hpp"

namespace host {

void request_exit(shell::App& app, int code)
{
    if (app.post_exit(code)) return;
    app.cleanup();
    shell::end_process(code);
}

}  // namespace host
