#pragma once
// Where a navigation of the main window goes: on in the window, out to the user's browser, or
// nowhere. The window shows the player; a page the user only wanted to look at must not replace it,
// because the window has no way back.
#include <optional>
#include <string>

namespace context {

// An address's origin as the platform's URI parser gives it. Port -1: the address names none.
struct Origin {
    std::string scheme;
    std::string host;
    int port = -1;
};

// Same scheme, host and port; letter case does not count, and an omitted port is the scheme's
// default one (80 for http, 443 for https).
bool same_origin(const Origin& a, const Origin& b);

enum class NavigationRoute {
    Follow,         // the window loads it
    OpenInBrowser,  // the user's default browser (for e-mail and phone links, their handler) gets the
                    // address; the window stays
    Drop,           // nothing happens
};

struct NavigationRequest {
    std::optional<Origin> target;  // none: an address without a host (about:, data:, blob:)
    bool new_window = false;       // target=_blank or window.open
    bool user_initiated = false;   // a gesture of the user's led to it (a click on a link or button)
    bool redirect = false;         // the server's answer to an earlier request
    bool get = true;               // false for a form's POST, which cannot be handed to a browser
    std::string scheme;            // the address's own, also where it names no host (mailto:, tel:)
};

// `station` is the station's site, `local` the local content origin.
NavigationRoute route_navigation(const NavigationRequest& request, const Origin& station, const Origin& local);

}  // namespace context
