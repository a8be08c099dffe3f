#pragma once
#include <span>
#include <string>
#include <string_view>

namespace host {

// The whole argument, compared case-sensitively: "--Hidden", "-hidden" and "--hidden=1" are not it.
inline constexpr std::string_view HiddenFlag = "--hidden";

bool has_hidden_flag(std::span<const std::string> arguments);

}  // namespace host
