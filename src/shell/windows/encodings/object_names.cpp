#include "shell/windows/encodings/object_names.hpp"

namespace shell::windows {

SingleInstanceNames single_instance_names(std::string_view identifier)
{
    const std::string base(identifier);
    return {base + std::string(MutexNameSuffix), base + std::string(HandoffWindowClassSuffix),
            base + std::string(HandoffWindowTitleSuffix)};
}

}  // namespace shell::windows
