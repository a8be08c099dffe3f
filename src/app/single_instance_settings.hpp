#pragma once
// The single-instance facility as the host registers it: a second launch brings the main
// window forward through handle_second_launch.
#include <memory>

#include "shell/facilities.hpp"

namespace host {

std::unique_ptr<shell::Facility> make_single_instance_facility();

}  // namespace host
