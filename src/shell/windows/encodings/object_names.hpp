#pragma once
// The names of the Windows program's single-instance objects, made from the application
// identifier. A pure function, unit-tested on Linux and not part of the Linux program.
#include <string>
#include <string_view>

namespace shell::windows {

inline constexpr std::string_view MutexNameSuffix = "-sim";
inline constexpr std::string_view HandoffWindowClassSuffix = "-sic";
inline constexpr std::string_view HandoffWindowTitleSuffix = "-siw";

struct SingleInstanceNames {
    std::string mutex;
    std::string window_class;
    std::string window_title;
};
SingleInstanceNames single_instance_names(std::string_view identifier);

}  // namespace shell::windows
