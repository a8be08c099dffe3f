#include "shell/linux/handoff_watch.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "context/local_origin.hpp"
#include "context/station.hpp"
#include "shell/callback_guard.hpp"
#include "shell/linux/page_script_channel.hpp"
#include "shell/page_commands.hpp"

namespace shell::linux_shell {
namespace {

constexpr const char* WorldName = "zelmora-start";
constexpr const char* HandlerName = "zelmora_start";

// Runs in our world in the top frame of our own start page only. The page shows its Try again
// button exactly when it has given up on the station; each time the button appears is one give-up.
constexpr std::string_view ScriptHead = "(() => {\n  'use strict';\n  const local = ";
constexpr std::string_view ScriptBody = R"js(;
  if (location.protocol + '//' + location.host !== local) return;
  const retry = document.getElementById('retry');
  if (!retry) return;
  let shown = false;
  const look = () => {
    const now = !retry.hidden;
    if (now && !shown) {
      try {
        window.webkit.messageHandlers.zelmora_start.postMessage('gave-up');
      } catch (_) {}
    }
    shown = now;
  };
  new MutationObserver(look).observe(retry, {attributes: true, attributeFilter: ['hidden']});
  look();
})();)js";

std::string script_source()
{
    // A constant of plain ASCII without quotes, checked by the build.
    return std::string(ScriptHead) + "'" + std::string(context::LocalOrigin) + "'" + std::string(ScriptBody);
}

std::string_view view_address(WebKitWebView* view)
{
    const gchar* uri = webkit_web_view_get_uri(view);
    return uri ? uri : "";
}

class HandoffWatch {
public:
    HandoffWatch(WebKitWebView* view, PlaybackSink sink) : view_(view), sink_(std::move(sink)) {}

    ~HandoffWatch() { g_signal_handlers_disconnect_by_data(view_, this); }

    HandoffWatch(const HandoffWatch&) = delete;
    HandoffWatch& operator=(const HandoffWatch&) = delete;

    Status install()
    {
        // At the document's end: the button exists by then.
        auto channel = PageScriptChannel::open(
            webkit_web_view_get_user_content_manager(view_),
            {WorldName, HandlerName, script_source(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END},
            [this](JSCValue*) { on_message(); }, "start page's channel");
        if (!channel) return std::unexpected(channel.error());
        channel_ = std::move(*channel);
        g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
        g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
        return {};
    }

private:
    // Only our script posts here, and only the start page counts: the view's own address says so.
    void on_message() const
    {
        if (!is_on_origin(view_address(view_), context::LocalOrigin)) return;
        send(PlaybackEventKind::StartPageGaveUp);
    }

    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
    {
        auto* self = static_cast<HandoffWatch*>(data);
        if (event == WEBKIT_LOAD_STARTED) self->failed_ = false;
        if (event != WEBKIT_LOAD_FINISHED || self->failed_) return;
        if (is_on_origin(view_address(view), context::StationOrigin)) self->send(PlaybackEventKind::PlayerLoaded);
    }

    // The engine's error page is no player: the host's attempt runs out and it tries again.
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data)
    {
        static_cast<HandoffWatch*>(data)->failed_ = true;
        return false;
    }

    void send(PlaybackEventKind kind) const
    {
        if (sink_) guard_callback("reporting the hand-off to the player", [&] { sink_(PlaybackEvent{kind, {}}); });
    }

    WebKitWebView* view_;  // owns the watch: it is deleted when the view is disposed
    PlaybackSink sink_;
    PageScriptChannel channel_;
    bool failed_ = false;  // the load under way has failed
};

}  // namespace

Status attach_handoff_watch(WebKitWebView* view, PlaybackSink sink)
{
    auto watch = std::make_unique<HandoffWatch>(view, std::move(sink));
    if (auto installed = watch->install(); !installed) return installed;
    g_object_weak_ref(
        G_OBJECT(view), [](gpointer data, GObject*) { delete static_cast<HandoffWatch*>(data); }, watch.release());
    return {};
}

}  // namespace shell::linux_shell
