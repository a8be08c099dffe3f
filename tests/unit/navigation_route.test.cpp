#include "context/navigation_route.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace {

using context::NavigationRequest;
using context::NavigationRoute;
using context::Origin;

const Origin Station{"https", "radio.example", -1};
const Origin Local{"nest", "localhost", -1};

TEST(SameOrigin, ComparesSchemeHostAndPortWithDefaultPorts)
{
    struct Case {
        Origin a, b;
        bool same;
    };
    const Case cases[] = {
        {{"https", "radio.example", -1}, {"https", "radio.example", -1}, true},
        {{"https", "radio.example", -1}, {"https", "radio.example", 443}, true},
        {{"http", "radio.example", 80}, {"http", "radio.example", -1}, true},
        {{"HTTPS", "Radio.Example", -1}, {"https", "radio.example", -1}, true},
        {{"http", "127.0.0.1", 47613}, {"http", "127.0.0.1", 47613}, true},
        {{"nest", "localhost", -1}, {"nest", "localhost", -1}, true},
        {{"https", "radio.example", -1}, {"http", "radio.example", -1}, false},
        {{"https", "radio.example", 8443}, {"https", "radio.example", -1}, false},
        {{"http", "radio.example", 443}, {"https", "radio.example", 443}, false},
        {{"http", "127.0.0.1", 47613}, {"http", "127.0.0.1", 47614}, false},
        // What a prefix comparison would take for the station.
        {{"https", "radio.example.evil.test", -1}, {"https", "radio.example", -1}, false},
        {{"https", "radio.exampl", -1}, {"https", "radio.example", -1}, false},
        {{"nest", "localhost", -1}, {"http", "localhost", -1}, false},
        // A scheme without a default port: omitted and any given port differ.
        {{"nest", "localhost", 80}, {"nest", "localhost", -1}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(context::same_origin(c.a, c.b), c.same)
            << c.a.scheme << "://" << c.a.host << ":" << c.a.port << " vs " << c.b.scheme << "://" << c.b.host << ":"
            << c.b.port;
        EXPECT_EQ(context::same_origin(c.b, c.a), c.same) << "not symmetric for " << c.a.host << " / " << c.b.host;
    }
}

TEST(RouteNavigation, KeepsThePlayerAndSendsTheRestToTheBrowser)
{
    const Origin elsewhere{"https", "elsewhere.example", -1};
    const Origin station_other_port{"https", "radio.example", 8443};
    const Origin ssh{"ssh", "radio.example", -1};
    const Origin mail{"mailto", "radio.example", -1};
    const Origin telnet{"telnet", "radio.example", -1};
    const Origin file{"file", "host", -1};
    struct Case {
        const char* what;
        NavigationRequest request;
        NavigationRoute route;
    };
    const Case cases[] = {
        {"start page hands off to the player", {Station, false, false, false, true, "https"}, NavigationRoute::Follow},
        {"link within the station", {Station, false, true, false, true, "https"}, NavigationRoute::Follow},
        {"link to a local page", {Local, false, true, false, true, "nest"}, NavigationRoute::Follow},
        {"form posted to the station", {Station, false, true, false, false, "https"}, NavigationRoute::Follow},
        {"link elsewhere", {elsewhere, false, true, false, true, "https"}, NavigationRoute::OpenInBrowser},
        {"link to the station's host on another port",
         {station_other_port, false, true, false, true, "https"},
         NavigationRoute::OpenInBrowser},
        {"script navigation elsewhere, no gesture",
         {elsewhere, false, false, false, true, "https"},
         NavigationRoute::Follow},
        {"redirect answered by the server", {elsewhere, false, true, true, true, "https"}, NavigationRoute::Follow},
        {"form posted elsewhere", {elsewhere, false, true, false, false, "https"}, NavigationRoute::Drop},
        {"link to a non-web scheme", {ssh, false, true, false, true, "ssh"}, NavigationRoute::Drop},
        {"link to a file", {file, false, true, false, true, "file"}, NavigationRoute::Drop},
        {"link to an address without a host", {std::nullopt, false, true, false, true, "data"}, NavigationRoute::Drop},
        {"new window elsewhere", {elsewhere, true, true, false, true, "https"}, NavigationRoute::OpenInBrowser},
        {"new window on the station", {Station, true, true, false, true, "https"}, NavigationRoute::OpenInBrowser},
        {"new window on a local page", {Local, true, true, false, true, "nest"}, NavigationRoute::Drop},
        {"new blank window", {std::nullopt, true, true, false, true, "about"}, NavigationRoute::Drop},
        {"new window to a file", {file, true, true, false, true, "file"}, NavigationRoute::Drop},
        // E-mail and phone links the user clicks go to their handler, wherever they were to open;
        // the page itself (a script, a redirect) never gets there.
        {"e-mail link", {std::nullopt, false, true, false, true, "mailto"}, NavigationRoute::OpenInBrowser},
        {"phone link", {std::nullopt, false, true, false, true, "tel"}, NavigationRoute::OpenInBrowser},
        {"scheme in capitals", {std::nullopt, false, true, false, true, "MailTo"}, NavigationRoute::OpenInBrowser},
        {"e-mail link with a host", {mail, false, true, false, true, "mailto"}, NavigationRoute::OpenInBrowser},
        {"e-mail link for a new window",
         {std::nullopt, true, true, false, true, "mailto"},
         NavigationRoute::OpenInBrowser},
        {"e-mail form", {std::nullopt, false, true, false, false, "mailto"}, NavigationRoute::OpenInBrowser},
        {"script goes to an e-mail address",
         {std::nullopt, false, false, false, true, "mailto"},
         NavigationRoute::Follow},
        {"redirect to a phone number", {std::nullopt, false, true, true, true, "tel"}, NavigationRoute::Follow},
        {"script opens a window for a phone number",
         {std::nullopt, true, false, false, true, "tel"},
         NavigationRoute::Drop},
        {"a scheme that starts like one", {telnet, false, true, false, true, "telnet"}, NavigationRoute::Drop},
    };
    for (const auto& c : cases) EXPECT_EQ(context::route_navigation(c.request, Station, Local), c.route) << c.what;
}

}  // namespace
