#include "shell/linux/activation.hpp"

#include <utility>

namespace shell::linux_shell {
namespace {
// Touched only on the event-loop thread.
std::string pending_token;
}  // namespace

void set_pending_activation_token(std::string token) { pending_token = std::move(token); }

std::string take_pending_activation_token() { return std::exchange(pending_token, {}); }

}  // namespace shell::linux_shell
