#pragma once
// Facilities are registered with the assembly and set up, in registration order,
// while the application is built: before the event loop runs and before any window exists.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace shell {

class App;

class Facility {
public:
    virtual ~Facility() = default;
    virtual std::string_view name() const = 0;
    virtual Status setup(App& app) = 0;
    // The end has begun: take no more requests from outside (hand-offs, calls over the bus). What
    // cleanup releases stays held until then.
    virtual void stop_requests() {}
    // Exit clean-up: release what setup acquired.
    virtual void cleanup() {}
};

// Start-at-login registration of the running program.
class Autostart : public Facility {
public:
    std::string_view name() const override { return "autostart"; }
    virtual Result<bool> is_enabled() = 0;
    virtual Status enable() = 0;
    virtual Status disable() = 0;
};

struct AutostartSettings {
    std::string registration_name;      // empty: the product name
    std::vector<std::string> arguments;  // launch arguments, e.g. {"--hidden"}
};

using SecondLaunchHandler =
    std::function<void(App&, std::vector<std::string> arguments, std::string working_directory)>;

// Platform constructors, implemented by the platform backend.
std::unique_ptr<Autostart> make_autostart(AutostartSettings settings);
std::unique_ptr<Facility> make_single_instance(SecondLaunchHandler on_second_launch);

}  // namespace shell
