#include "shell/windows/encodings/browser_arguments.hpp"

#include <gtest/gtest.h>

namespace {

using shell::windows::BrowserArgumentOptions;
using shell::windows::default_browser_arguments;
using shell::windows::Proxy;
using shell::windows::ProxyKind;

constexpr std::string_view MainWindowArguments =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection"
    " --autoplay-policy=no-user-gesture-required";

TEST(BrowserArguments, MainWindowGetsFeaturesAndAutoplayOnly)
{
    const std::string arguments = default_browser_arguments({});
    EXPECT_EQ(arguments, MainWindowArguments);
}

TEST(BrowserArguments, PiecesFollowTheOptions)
{
    struct Case {
        const char* name;
        bool autoplay;
        std::optional<Proxy> proxy;
        std::string expected;
    };
    const std::string features = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
    const Case cases[] = {
        {"no autoplay", false, std::nullopt, features},
        {"http proxy", true, Proxy{ProxyKind::Http, "proxy.example", 3128},
         std::string(MainWindowArguments) + " --proxy-server=http://proxy.example:3128"},
        {"socks5 proxy without autoplay", false, Proxy{ProxyKind::Socks5, "127.0.0.1", 1080},
         features + " --proxy-server=socks5://127.0.0.1:1080"},
    };
    for (const Case& c : cases) {
        BrowserArgumentOptions options;
        options.autoplay = c.autoplay;
        options.proxy = c.proxy;
        EXPECT_EQ(default_browser_arguments(options), c.expected) << c.name;
    }
}

TEST(BrowserArguments, OwnArgumentsReplaceEverything)
{
    BrowserArgumentOptions options;
    options.proxy = Proxy{ProxyKind::Http, "proxy.example", 8080};
    options.own_arguments = "--lang=fa";
    EXPECT_EQ(default_browser_arguments(options), "--lang=fa");

    // Present but empty still replaces: the engine gets no arguments at all.
    options.own_arguments = "";
    EXPECT_EQ(default_browser_arguments(options), "");
}

}  // namespace
