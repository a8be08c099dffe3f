#include "app/single_instance_settings.hpp"

#include "app/window_control.hpp"

namespace host {

std::unique_ptr<shell::Facility> make_single_instance_facility()
{
    return shell::make_single_instance(&handle_second_launch);
}

}  // namespace host
