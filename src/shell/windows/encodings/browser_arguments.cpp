#include "shell/windows/encodings/browser_arguments.hpp"

namespace shell::windows {

std::string default_browser_arguments(const BrowserArgumentOptions& options)
{
    if (options.own_arguments) return *options.own_arguments;

    std::string arguments(DisabledEngineFeatures);
    if (options.autoplay) arguments += AutoplayWithoutGesture;
    if (options.proxy) {
        arguments += options.proxy->kind == ProxyKind::Socks5 ? " --proxy-server=socks5://" : " --proxy-server=http://";
        arguments += options.proxy->host;
        arguments += ':';
        arguments += std::to_string(options.proxy->port);
    }
    return arguments;
}

}  // namespace shell::windows
