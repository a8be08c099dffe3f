#pragma once
// The single-instance guard's Windows objects, named by the application identifier.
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
