#include "context/navigation_route.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace context {
namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b,
                              [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

bool is_scheme(const Origin& origin, std::string_view scheme)
{
    return equal_ignoring_case(origin.scheme, scheme);
}

int effective_port(const Origin& origin)
{
    if (origin.port >= 0) return origin.port;
    if (is_scheme(origin, "http")) return 80;
    if (is_scheme(origin, "https")) return 443;
    return -1;
}

// Only what a browser opens is handed to one; anything else could start an arbitrary program.
bool is_web(const Origin& origin)
{
    return is_scheme(origin, "http") || is_scheme(origin, "https");
}

// An e-mail address or a phone number: for the desktop's handler of the scheme, as a web address is
// for the browser.
bool is_for_handler(std::string_view scheme)
{
    return equal_ignoring_case(scheme, "mailto") || equal_ignoring_case(scheme, "tel");
}

}  // namespace

bool same_origin(const Origin& a, const Origin& b)
{
    return equal_ignoring_case(a.scheme, b.scheme) && equal_ignoring_case(a.host, b.host) &&
           effective_port(a) == effective_port(b);
}

NavigationRoute route_navigation(const NavigationRequest& request, const Origin& station, const Origin& local)
{
    const auto& target = request.target;
    // Only the user's own click, in the window or for a new one: no page starts a mail program or a
    // call by itself.
    if (request.user_initiated && !request.redirect && is_for_handler(request.scheme))
        return NavigationRoute::OpenInBrowser;
    // Never a second window of ours. A new window on the station's own site goes out too: the page
    // asked not to be replaced, and loading it here would stop the player.
    if (request.new_window)
        return target && is_web(*target) && !same_origin(*target, local) ? NavigationRoute::OpenInBrowser
                                                                         : NavigationRoute::Drop;
    if (request.redirect || !request.user_initiated) return NavigationRoute::Follow;
    if (target && (same_origin(*target, station) || same_origin(*target, local))) return NavigationRoute::Follow;
    if (target && is_web(*target) && request.get) return NavigationRoute::OpenInBrowser;
    return NavigationRoute::Drop;
}

}  // namespace context
