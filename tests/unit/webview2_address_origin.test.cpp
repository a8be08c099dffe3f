// The origins the Windows navigation rules compare: what WebView2 reports, taken apart.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "context/navigation_route.hpp"
#include "shell/windows/encodings/address_origin.hpp"
#include "shell/windows/encodings/local_origin_address.hpp"

namespace {

using shell::windows::origin_of;

struct Case {
    std::string address;
    std::optional<context::Origin> origin;
};

TEST(WebView2AddressOrigin, TakesSchemeHostAndPort)
{
    const std::vector<Case> cases{
        {std::string(shell::windows::LocalStartAddress), context::Origin{"http", "nest.localhost", -1}},
        {"https://radio.example/live?x=1#top", context::Origin{"https", "radio.example", -1}},
        {"https://radio.example:8443/", context::Origin{"https", "radio.example", 8443}},
        {"http://radio.example:/", context::Origin{"http", "radio.example", -1}},
        {"https://user:secret@radio.example/", context::Origin{"https", "radio.example", -1}},
        // the authority ends before the path, query or fragment, whatever follows
        {"https://radio.example?next=https://other.example@evil.example",
         context::Origin{"https", "radio.example", -1}},
        {"https://radio.example#@evil.example", context::Origin{"https", "radio.example", -1}},
        {"http://[::1]:8080/x", context::Origin{"http", "::1", 8080}},
        {"mailto:someone@radio.example", std::nullopt},
        {"about:blank", std::nullopt},
        {"data:text/html,<p>x</p>", std::nullopt},
        {"blob:https://radio.example/1234", std::nullopt},
        {"file:///C:/music.mp3", std::nullopt},
        {"https://radio.example:99999/", std::nullopt},
        {"https://radio.example:80a/", std::nullopt},
        {"http://[::1/", std::nullopt},
        {"1http://radio.example/", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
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
    const context::NavigationRequest click{origin_of("http://nest.localhost/guide.html"), false, true, false, true};
    EXPECT_EQ(context::route_navigation(click, *station, *local), context::NavigationRoute::Follow);
    const context::NavigationRequest elsewhere{origin_of("http://nest.example/"), false, true, false, true};
    EXPECT_EQ(context::route_navigation(elsewhere, *station, *local), context::NavigationRoute::OpenInBrowser);
    const context::NavigationRequest window{origin_of("http://nest.localhost/x"), true, true, false, true};
    EXPECT_EQ(context::route_navigation(window, *station, *local), context::NavigationRoute::Drop);
}

}  // namespace
