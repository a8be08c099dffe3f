#include "shell/linux/web_environment.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "shell/linux/local_scheme.hpp"
#include "shell/linux/webkit_handle.hpp"

namespace shell::linux_shell {
namespace {

// What makes the engine slow down or silence the page of a hidden or covered window. Features this
// engine version does not know are skipped.
constexpr const char* BackgroundThrottlingFeatures[] = {
    "HiddenPageDOMTimerThrottling",
    "HiddenPageCSSAnimationSuspension",
    "RequiresPageVisibilityToPlayAudio",
    "InvisibleAutoplayNotPermitted",
};

Result<std::string> ensure_folder(const char* what, const char* base, std::string_view identifier)
{
    GCharPtr path(g_build_filename(base, std::string(identifier).c_str(), nullptr));
    if (g_mkdir_with_parents(path.get(), 0700) != 0) {
        int code = errno;
        return fail(
            std::string("cannot create the browser ") + what + " folder " + path.get() + ": " + std::strerror(code),
            code);
    }
    return std::string(path.get());
}

void set_background_throttling(WebKitSettings* settings, bool enabled)
{
    FeatureListPtr features(webkit_settings_get_all_features());
    for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
        for (const char* name : BackgroundThrottlingFeatures)
            if (std::strcmp(webkit_feature_get_identifier(feature), name) == 0)
                webkit_settings_set_feature_enabled(settings, feature, enabled);
    }
}

void set_preferred_languages(WebKitWebContext* web_context)
{
    std::vector<std::string> tags;
    for (const gchar* const* name = g_get_language_names(); *name; ++name) {
        std::string tag = locale_to_language_tag(*name);
        if (!tag.empty() && std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(tag);
    }
    if (tags.empty()) return;  // the engine's default
    std::vector<const gchar*> list;
    for (auto& t : tags) list.push_back(t.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(web_context, list.data());
}

// The profile and cache folders named by the application identifier, cookies kept there too.
Result<GObjectPtr<WebKitWebsiteDataManager>> persistent_data_manager(std::string_view identifier)
{
    auto data = ensure_folder("profile", g_get_user_data_dir(), identifier);
    if (!data) return std::unexpected(data.error());
    auto cache = ensure_folder("cache", g_get_user_cache_dir(), identifier);
    if (!cache) return std::unexpected(cache.error());

    auto manager = adopt(webkit_website_data_manager_new("base-data-directory", data->c_str(), "base-cache-directory",
                                                         cache->c_str(), nullptr));
    GCharPtr cookies(g_build_filename(data->c_str(), "cookies.sqlite", nullptr));
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                                 cookies.get(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    return manager;
}

// WebKitGTK 2.50 binds $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY into the sandbox even when WAYLAND_DISPLAY
// is an absolute path (which libwayland takes as it stands); the web process then finds no display
// and the engine ends the program. Bind the socket where it is. Delete once the engine's launcher
// leaves an absolute WAYLAND_DISPLAY as it is.
void bind_absolute_wayland_socket(WebKitWebContext* web_context)
{
    const char* display = g_getenv("WAYLAND_DISPLAY");
    if (display && g_path_is_absolute(display) && g_file_test(display, G_FILE_TEST_EXISTS))
        webkit_web_context_add_path_to_sandbox(web_context, display, false);
}

}  // namespace

std::string locale_to_language_tag(std::string_view locale)
{
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX") return {};
    std::string tag(locale);
    for (char& c : tag)
        if (c == '_') c = '-';
    return tag;
}

Result<WebEnvironment> create_web_environment(const context::Context& app_context, bool sandboxed)
{
    const auto& window = *app_context.main_window;
    GObjectPtr<WebKitWebsiteDataManager> manager;
    if (window.incognito) {
        // Nothing of the session reaches the disk.
        manager = adopt(webkit_website_data_manager_new_ephemeral());
    } else {
        auto persistent = persistent_data_manager(app_context.identity->identifier);
        if (!persistent) return std::unexpected(persistent.error());
        manager = std::move(*persistent);
    }

    WebEnvironment env;
    env.web_context = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    // One page that plays a stream for hours needs none of a browser's caches, and with them the
    // network process holds on to every byte of an endless stream it has passed on (about 41 MiB
    // an hour at 96 kbit/s, for as long as it plays). Cookies and local storage are not caches.
    webkit_web_context_set_cache_model(env.web_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The remote page's process sees none of the user's files, buses or sockets but what the engine
    // binds in. Only before the context's first web process.
    webkit_web_context_set_sandbox_enabled(env.web_context.get(), sandboxed);
    if (sandboxed) bind_absolute_wayland_socket(env.web_context.get());
    register_local_scheme(env.web_context.get());
    set_preferred_languages(env.web_context.get());

    env.settings = adopt(webkit_settings_new());
    webkit_settings_set_enable_javascript(env.settings.get(), window.javascript);
    webkit_settings_set_enable_developer_extras(env.settings.get(), window.devtools);
    webkit_settings_set_media_playback_requires_user_gesture(env.settings.get(), false);
    webkit_settings_set_javascript_can_open_windows_automatically(env.settings.get(), false);
    set_background_throttling(env.settings.get(), window.background_throttling);

    env.policies = adopt(webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
    env.content = adopt(webkit_user_content_manager_new());
    return env;
}

}  // namespace shell::linux_shell
