#pragma once
// The launcher's activation token handed over by a second launch: the next focus request on a
// window uses it, so the window manager lets the running instance come to the front.
#include <string>

namespace shell::linux_shell {

void set_pending_activation_token(std::string token);
// Returns the pending token and forgets it; empty when there is none.
std::string take_pending_activation_token();

}  // namespace shell::linux_shell
