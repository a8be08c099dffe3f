#include "shell/posix/activation_token.hpp"

#include <algorithm>

namespace shell::posix {

bool is_usable_activation_token(std::string_view token)
{
    return !token.empty() && token.size() <= MaxActivationTokenLength &&
           std::ranges::all_of(token, [](char c) { return c >= 0x20 && c <= 0x7e; });
}

}  // namespace shell::posix
