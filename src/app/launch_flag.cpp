#include "app/launch_flag.hpp"

#include <algorithm>

namespace host {

bool has_hidden_flag(std::span<const std::string> arguments)
{
    return std::ranges::find(arguments, HiddenFlag) != arguments.end();
}

}  // namespace host
