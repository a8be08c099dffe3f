#include "shell/linux/page_media_watch.hpp"

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "context/station.hpp"
#include "shell/callback_guard.hpp"
#include "shell/linux/glib_handle.hpp"
#include "shell/linux/js_property.hpp"
#include "shell/linux/webkit_handle.hpp"
#include "shell/page_commands.hpp"

namespace shell::linux_shell {
namespace {

constexpr const char* WorldName = "zelmora-media";
constexpr const char* HandlerName = "zelmora_media";
constexpr const char* SignalName = "script-message-received::zelmora_media";

// Runs in our world in the top frame of every document and reports only on the station's own
// pages. It reads the elements' real state on every media event (capture phase: media events do
// not bubble) and posts only changes. While something plays, the title is looked at every 5 s,
// since a page names a new song without any media event.
constexpr std::string_view ScriptHead = "(() => {\n  'use strict';\n  const station = ";
constexpr std::string_view ScriptBody = R"js(;
  if (location.origin !== station) return;
  const channel = window.webkit.messageHandlers.zelmora_media;
  const elements = new Set();
  let reported = null;
  let timer = 0;
  const title = () => {
    try {
      const metadata = navigator.mediaSession && navigator.mediaSession.metadata;
      return metadata && typeof metadata.title === 'string' ? metadata.title : '';
    } catch (_) {
      return '';
    }
  };
  const loaded = (element) => !element.ended && element.error === null &&
      element.networkState !== HTMLMediaElement.NETWORK_EMPTY &&
      element.networkState !== HTMLMediaElement.NETWORK_NO_SOURCE;
  const state = () => {
    let paused = false;
    for (const element of elements) {
      if (!element.paused && !element.ended) return 'Playing';
      if (loaded(element)) paused = true;
      else if (!element.isConnected) elements.delete(element);
    }
    return paused ? 'Paused' : 'Stopped';
  };
  const report = () => {
    const now = {state: state(), title: title(), location: location.href};
    if (now.state === 'Playing' && !timer) timer = setInterval(report, 5000);
    if (now.state !== 'Playing' && timer) {
      clearInterval(timer);
      timer = 0;
    }
    if (reported && reported.state === now.state && reported.title === now.title) return;
    reported = now;
    try {
      channel.postMessage(now);
    } catch (_) {}
  };
  for (const type of ['play', 'pause', 'playing', 'ended', 'emptied', 'error']) {
    document.addEventListener(type, (event) => {
      if (event.target instanceof HTMLMediaElement) elements.add(event.target);
      report();
    }, true);
  }
  report();
})();)js";

// Far above any real title or address.
constexpr gsize MaxTitleBytes = 1024;
constexpr gsize MaxAddressBytes = 64 * 1024;

std::string script_source()
{
    // The origin is a build setting of plain ASCII; quoted as a JavaScript string all the same.
    std::string quoted = "'";
    for (char c : context::StationOrigin) {
        if (c == '\\' || c == '\'') quoted += '\\';
        quoted += c;
    }
    quoted += "'";
    return std::string(ScriptHead) + quoted + std::string(ScriptBody);
}

PageMediaListener& listener()
{
    static PageMediaListener slot;
    return slot;
}

std::optional<PlaybackState> state_named(std::string_view name)
{
    if (name == "Playing") return PlaybackState::Playing;
    if (name == "Paused") return PlaybackState::Paused;
    if (name == "Stopped") return PlaybackState::Stopped;
    return std::nullopt;
}

class PageMediaWatch {
public:
    explicit PageMediaWatch(WebKitWebView* view)
        : view_(view), content_(retain(webkit_web_view_get_user_content_manager(view)))
    {
    }

    ~PageMediaWatch()
    {
        g_signal_handlers_disconnect_by_data(view_, this);
        if (handler_) g_signal_handler_disconnect(content_.get(), handler_);
        if (registered_)
            webkit_user_content_manager_unregister_script_message_handler_in_world(content_.get(), HandlerName,
                                                                                   WorldName);
        if (script_) webkit_user_content_manager_remove_script(content_.get(), script_.get());
        report({});
    }

    PageMediaWatch(const PageMediaWatch&) = delete;
    PageMediaWatch& operator=(const PageMediaWatch&) = delete;

    Status install()
    {
        handler_ = g_signal_connect(content_.get(), SignalName, G_CALLBACK(on_message), this);
        registered_ = webkit_user_content_manager_register_script_message_handler_in_world(content_.get(), HandlerName,
                                                                                           WorldName);
        if (!registered_) return fail("the page media channel is already taken in this browser view");
        const std::string source = script_source();
        script_.reset(webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, WorldName, nullptr,
                                                       nullptr));
        webkit_user_content_manager_add_script(content_.get(), script_.get());
        // A new document, or none at all: nothing plays until the new one says so.
        g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
        g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_process_ended), this);
        return {};
    }

private:
    static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
    {
        guard_callback("reading the player page's media state", [&] {
            static_cast<PageMediaWatch*>(data)->take(webkit_javascript_result_get_js_value(result));
        });
    }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
    {
        if (event != WEBKIT_LOAD_COMMITTED) return;
        guard_callback("resetting the page's media state", [&] { static_cast<PageMediaWatch*>(data)->report({}); });
    }

    static void on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data)
    {
        guard_callback("resetting the page's media state", [&] { static_cast<PageMediaWatch*>(data)->report({}); });
    }

    // Only our own script can post here; the shapes are checked all the same, and the report counts
    // only while both the document and the view are on the station's site.
    void take(JSCValue* message)
    {
        if (!jsc_value_is_object(message) || jsc_value_is_array(message)) return;
        const auto state_text = text_property(message, "state", 16);
        const auto location = text_property(message, "location", MaxAddressBytes);
        if (!state_text || !location) return;
        const auto state = state_named(*state_text);
        const gchar* view_uri = webkit_web_view_get_uri(view_);
        if (!state || !is_on_origin(*location, context::StationOrigin) ||
            !is_on_origin(view_uri ? view_uri : "", context::StationOrigin))
            return;
        report({*state, text_property(message, "title", MaxTitleBytes).value_or("")});
    }

    void report(PageMedia media)
    {
        if (media == last_) return;
        last_ = std::move(media);
        if (auto& sink = listener()) sink(last_);
    }

    WebKitWebView* view_;  // owns the watch: it is deleted when the view is disposed
    GObjectPtr<WebKitUserContentManager> content_;
    gulong handler_ = 0;
    bool registered_ = false;
    UserScriptPtr script_;
    PageMedia last_;
};

}  // namespace

void set_page_media_listener(PageMediaListener sink)
{
    listener() = std::move(sink);
}

Status attach_page_media_watch(WebKitWebView* view)
{
    auto watch = std::make_unique<PageMediaWatch>(view);
    if (auto installed = watch->install(); !installed) return installed;
    g_object_weak_ref(
        G_OBJECT(view), [](gpointer data, GObject*) { delete static_cast<PageMediaWatch*>(data); }, watch.release());
    return {};
}

}  // namespace shell::linux_shell
