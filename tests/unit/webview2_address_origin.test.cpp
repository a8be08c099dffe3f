// The origins and schemes the Windows navigation rules compare: what WebView2 reports, taken apart.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "context/navigation_route.hpp"
#include "shell/windows/encodings/address_origin.hpp"
#include "shell/windows/encodings/local_origin_address.hpp"

namespace {

using shell::windows::origin_of;
using shell::windows::scheme_of;

struct Case {
    std::string address;
    std::string scheme;
    std::optional<context::Origin> origin;
};

TEST(WebView2AddressOrigin, TakesSchemeHostAndPort)
{
    const std::vector<Case> cases{
        {std::string(shell::windows::LocalStartAddress), "http", context::Origin{"http", "nest.localhost", -1}},
        {"https://radio.example/live?x=1#top", "https", context::Origin{"https", "radio.example", -1}},
        {"https://radio.example:8443/", "https", context::Origin{"https", "radio.example", 8443}},
        {"http://radio.example:/", "http", context::Origin{"http", "radio.example", -1}},
        {"https://user:secret@radio.example/", "https", context::Origin{"https", "radio.example", -1}},
        // the authority ends before the path, query or fragment, whatever follows
        {"https://radio.example?next=https://other.example@evil.example", "https",
         context::Origin{"https", "radio.example", -1}},
        {"https://radio.example#@evil.example", "https", context::Origin{"https", "radio.example", -1}},
        {"http://[::1]:8080/x", "http", context::Origin{"http", "::1", 8080}},
        {"mailto:someone@radio.example", "mailto", std::nullopt},
        {"MAILTO:someone@radio.example", "MAILTO", std::nullopt},
        {"tel:+49-30-1234567", "tel", std::nullopt},
        {"web+radio.x-1:station", "web+radio.x-1", std::nullopt},
        {"about:blank", "about", std::nullopt},
        {"data:text/html,<p>x</p>", "data", std::nullopt},
        {"blob:https://radio.example/1234", "blob", std::nullopt},
        {"file:///C:/music.mp3", "file", std::nullopt},
        {"https://radio.example:99999/", "https", std::nullopt},
        {"https://radio.example:80a/", "https", std::nullopt},
        {"http://[::1/", "http", std::nullopt},
        {"1http://radio.example/", "", std::nullopt},
        // no scheme: a relative address, a colon only after a path, a name that is not one
        {"/mailto:someone@radio.example", "", std::nullopt},
        {"someone@radio.example", "", std::nullopt},
        {"mail to:someone", "", std::nullopt},
        {":tel", "", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scheme_of(c.address), c.scheme) << c.address;
        const auto origin = origin_of(c.address);
        ASSERT_EQ(origin.has_value(), c.origin.has_value()) << c.address;
        if (!origin) continue;
        EXPECT_EQ(origin->scheme, c.origin->scheme) << c.address;
        EXPECT_EQ(origin->host, c.origin->host) << c.address;
        EXPECT_EQ(origin->port, c.origin->port) << c.address;
    }
}

// The start page is the local origin, so the window follows its own links.
TEST(WebView2AddressOrigin, LocalAddressesRouteAsLocal)
{
    const auto local = origin_of(shell::windows::LocalOrigin);
    const auto station = origin_of("https://radio.example");
    ASSERT_TRUE(local && station);
    const auto click = [](std::string_view address, bool new_window) {
        return context::NavigationRequest{
            origin_of(address), new_window, true, false, true, std::string(scheme_of(address))};
    };
    EXPECT_EQ(context::route_navigation(click("http://nest.localhost/guide.html", false), *station, *local),
              context::NavigationRoute::Follow);
    EXPECT_EQ(context::route_navigation(click("http://nest.example/", false), *station, *local),
              context::NavigationRoute::OpenInBrowser);
    EXPECT_EQ(context::route_navigation(click("http://nest.localhost/x", true), *station, *local),
              context::NavigationRoute::Drop);
}

}  // namespace
