#include "app/autostart_settings.hpp"

#include <string>

#include "app/launch_flag.hpp"

namespace host {

shell::AutostartSettings autostart_settings()
{
    return shell::AutostartSettings{.registration_name = {}, .arguments = {std::string(HiddenFlag)}};
}

}  // namespace host
