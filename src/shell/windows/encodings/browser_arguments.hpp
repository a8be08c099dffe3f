#pragma once
// The Windows program's browser engine start-up arguments and the fixed values of its WebView2
// environment. Pure functions and constants, unit-tested on Linux and not part of the Linux
// program: the Windows backend only passes them on.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell::windows {

// Switches off the text-selection mini menu, the PDF viewer's mini menu and SmartScreen checks.
inline constexpr std::string_view DisabledEngineFeatures =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
// Lets the tray's Play / Pause start the stream although nobody clicked in the page.
inline constexpr std::string_view AutoplayWithoutGesture = " --autoplay-policy=no-user-gesture-required";

enum class ProxyKind { Http, Socks5 };

struct Proxy {
    ProxyKind kind = ProxyKind::Http;
    std::string host;
    std::uint16_t port = 0;
};

struct BrowserArgumentOptions {
    bool autoplay = true;  // every webview the host creates allows it
    std::optional<Proxy> proxy;
    std::optional<std::string> own_arguments;  // a window definition's own: replace everything
};

// DefaultBrowserArguments for one webview; default options give the main window's.
std::string default_browser_arguments(const BrowserArgumentOptions& options);

// Values the WebView2 environment-options object answers with.
struct WebView2EnvironmentSettings {
    std::string_view target_compatible_browser_version;
    bool allow_single_sign_on_using_os_primary_account;
    bool exclusive_user_data_folder_access;
    bool custom_crash_reporting;
    bool tracking_prevention;
    bool browser_extensions;
    int channel_search_kind;  // 0: most stable channel first
    int release_channels;     // bit mask: stable 1, beta 2, dev 4, canary 8
    int scroll_bar_style;     // 0: the engine's default
};

inline constexpr WebView2EnvironmentSettings WebView2Environment{
    .target_compatible_browser_version = "145.0.3800.47",
    .allow_single_sign_on_using_os_primary_account = false,
    .exclusive_user_data_folder_access = false,
    .custom_crash_reporting = false,
    .tracking_prevention = true,
    .browser_extensions = false,
    .channel_search_kind = 0,
    .release_channels = 15,
    .scroll_bar_style = 0,
};

}  // namespace shell::windows
