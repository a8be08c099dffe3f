// The engine's floor: one GTK window with one WebKitGTK view showing the same start page from the
// same embedded bundle through the same kind of URI scheme, and nothing else. The benchmarks set
// the program against it. --hidden hides the window again at once, as the program's hidden start does;
// --play-hidden lets the page play with its window hidden, the least the engine needs for a radio.
// Its web process runs in the engine's sandbox, as the program's does where the system allows it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <memory>
#include <string>

#include "context/asset_bundle.hpp"
#include "context/local_origin.hpp"
#include "context/window_definition.hpp"

namespace {

constexpr int Width = 1280;
constexpr int Height = 840;

void answer(WebKitURISchemeRequest* request, gpointer)
{
    context::LocalRequest local{webkit_uri_scheme_request_get_uri(request), {}};
    auto* reply = new context::LocalResponse(context::serve_local_request(context::Bundle, local));
    GBytes* bytes = g_bytes_new_with_free_func(reply->body.data(), reply->body.size(),
                                               [](gpointer p) { delete static_cast<context::LocalResponse*>(p); },
                                               reply);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, guint(reply->status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, reply->media_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// The engine pauses and refuses media of a page whose view is hidden unless these are off, and
// autoplay is allowed by the view's policies.
void allow_hidden_playback(WebKitWebView* view)
{
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        const char* name = webkit_feature_get_identifier(feature);
        if (std::strcmp(name, "RequiresPageVisibilityToPlayAudio") == 0 ||
            std::strcmp(name, "InvisibleAutoplayNotPermitted") == 0)
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
    webkit_feature_list_unref(features);
}

}  // namespace

int main(int argc, char** argv)
{
    bool hidden = false, play_hidden = false;
    for (int i = 1; i < argc; ++i) {
        hidden = hidden || std::strcmp(argv[i], "--hidden") == 0;
        play_hidden = play_hidden || std::strcmp(argv[i], "--play-hidden") == 0;
    }
    gtk_init(&argc, &argv);

    WebKitWebContext* web_context = webkit_web_context_get_default();
    webkit_web_context_set_sandbox_enabled(web_context, TRUE);
    // The engine looks for the Wayland socket under XDG_RUNTIME_DIR even when WAYLAND_DISPLAY is a
    // path, as on the bench's sway; the program binds it the same way.
    const char* wayland = g_getenv("WAYLAND_DISPLAY");
    if (wayland && g_path_is_absolute(wayland)) webkit_web_context_add_path_to_sandbox(web_context, wayland, FALSE);
    const std::string scheme(context::LocalScheme);
    webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), answer, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Reference window");
    gtk_window_set_default_size(GTK_WINDOW(window), Width, Height);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    GtkWidget* view = nullptr;
    if (play_hidden) {
        WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW,
                                                                                    nullptr);
        view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "website-policies", policies,
                                       nullptr));
        g_object_unref(policies);
    } else {
        view = webkit_web_view_new_with_context(web_context);
    }
    gtk_container_add(GTK_CONTAINER(window), view);
    if (play_hidden) allow_hidden_playback(WEBKIT_WEB_VIEW(view));
    const std::string start = std::string(context::LocalOrigin) + "/" + std::string(context::MainWindow.content_path);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), start.c_str());
    if (play_hidden) {
        gtk_widget_show(view);  // never shown, as the program's hidden start
    } else {
        gtk_widget_show_all(window);
        if (hidden) gtk_widget_hide(window);
    }
    gtk_main();
}
