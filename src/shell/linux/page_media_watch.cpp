#include "shell/linux/page_media_watch.hpp"

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "context/station.hpp"
#include "shell/callback_guard.hpp"
#include "shell/linux/js_property.hpp"
#include "shell/linux/page_script_channel.hpp"
#include "shell/log.hpp"
#include "shell/page_commands.hpp"

namespace shell::linux_shell {
namespace {

constexpr const char* WorldName = "zelmora-media";
constexpr const char* HandlerName = "zelmora_media";

// Runs in our world in every frame of the station's own pages. Each frame has a media session of
// its own, and its action handlers are what the engine's own media controls call for that frame's
// media instead of pausing an element themselves; a page that sets handlers of its own replaces
// ours, and then the station decides. The top frame also reports: it reads the elements' real
// state on every media event (capture phase: media events do not bubble) and posts only changes.
// An element flows when it plays and its time moves on; a change within a
// second of the listener's own input (trusted events only, which the page cannot make) counts as
// theirs. While something plays, the page is looked at again every 5 s, since a page names a new
// song without any media event, and a stream that hangs sends none either. A page that never plays
// posts nothing: each message makes the engine build a script context in our process.
constexpr std::string_view ScriptHead = "(() => {\n  'use strict';\n  const station = ";
constexpr std::string_view ScriptBody = R"js(;
  const ancestors = location.ancestorOrigins || [];
  const top_origin = ancestors.length ? ancestors[ancestors.length - 1] : location.origin;
  if (top_origin !== station) return;
  const channel = window.webkit.messageHandlers.zelmora_media;
  const ask = (command) => () => {
    try {
      channel.postMessage({command});
    } catch (_) {}
  };
  try {
    for (const action of ['play', 'pause', 'stop']) navigator.mediaSession.setActionHandler(action, ask(action));
  } catch (_) {}
  if (window !== window.top) return;
  let input_at = -Infinity;
  for (const type of ['pointerdown', 'pointerup', 'click', 'keydown', 'keyup', 'touchstart', 'touchend']) {
    window.addEventListener(type, (event) => {
      if (event.isTrusted) input_at = performance.now();
    }, true);
  }
  const elements = new Set();
  // What the host assumes of a new document: only a difference from it is news.
  let reported = {state: 'Stopped', flowing: false, title: ''};
  let timer = 0;
  let awaiting_time = false;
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
  const playing = (element) => !element.paused && !element.ended && element.error === null;
  // Whether an element flows is whether its time moves on. A live stream that hangs leaves its
  // element playing with data in hand, and the engine still hears it; and WebKit's readyState for
  // a live stream can stay low while it plays. A standing time for longer than a look's interval tells.
  const progress = new WeakMap();
  const moving = (element) => {
    const now = performance.now();
    const last = progress.get(element);
    if (!last || last.time !== element.currentTime) {
      progress.set(element, {time: element.currentTime, at: now});
      return true;
    }
    return now - last.at < 4000;
  };
  const flowing = (element) => {
    if (!playing(element)) {
      progress.delete(element);
      return false;
    }
    return moving(element);
  };
  const look = () => {
    let state = 'Stopped';
    let flows = false;
    for (const element of elements) {
      if (playing(element)) {
        state = 'Playing';
      } else if (loaded(element)) {
        if (state === 'Stopped') state = 'Paused';
      } else if (!element.isConnected) {
        elements.delete(element);
      }
      flows = flows || flowing(element);
    }
    return {state, flowing: flows};
  };
  const report = () => {
    const now = {...look(), title: title(), location: location.href,
                 by_listener: performance.now() - input_at < 1000};
    if (now.state === 'Playing' && !timer) timer = setInterval(report, 5000);
    if (now.state !== 'Playing' && timer) {
      clearInterval(timer);
      timer = 0;
    }
    // Playing without flowing (waiting for data, or hung): the first move of its time says it
    // flows again. One listener at a time, and none while it flows, so no work per media tick.
    if (now.state === 'Playing' && !now.flowing && !awaiting_time) {
      awaiting_time = true;
      document.addEventListener('timeupdate', () => {
        awaiting_time = false;
        report();
      }, {capture: true, once: true});
    }
    if (reported.state === now.state && reported.flowing === now.flowing &&
        reported.title === now.title) return;
    reported = now;
    try {
      channel.postMessage(now);
    } catch (_) {}
  };
  for (const type of ['play', 'pause', 'playing', 'waiting', 'stalled', 'canplay', 'canplaythrough', 'loadeddata',
                      'ended', 'emptied', 'abort', 'error']) {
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

struct Listeners {
    PageMediaListener media;
    PageMediaCommandListener commands;
};

Listeners& listeners()
{
    static Listeners slot;
    return slot;
}

std::optional<MediaCommand> command_named(std::string_view name)
{
    if (name == "play") return MediaCommand::Play;
    if (name == "pause") return MediaCommand::Pause;
    if (name == "stop") return MediaCommand::Stop;
    return std::nullopt;
}

bool is_web_address(std::string_view address)
{
    return address.starts_with("http://") || address.starts_with("https://");
}

// Scheme, host and port of a web address; the rest may carry what a log has no business keeping.
std::string_view origin_part(std::string_view address)
{
    const auto authority = address.find("://") + 3;
    return address.substr(0, address.find_first_of("/?#", authority));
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
    PageMediaWatch(WebKitWebView* view, PlaybackSink sink) : view_(view), sink_(std::move(sink)) {}

    // The view is going away: the media controls hear that nothing plays; the host, being torn
    // down with it, hears nothing more.
    ~PageMediaWatch()
    {
        g_signal_handlers_disconnect_by_data(view_, this);
        channel_ = {};  // closed first: the page has nothing more to say
        seen_ = {};
        audible_ = false;
        publish();
    }

    PageMediaWatch(const PageMediaWatch&) = delete;
    PageMediaWatch& operator=(const PageMediaWatch&) = delete;

    Status install()
    {
        auto channel = PageScriptChannel::open(
            webkit_web_view_get_user_content_manager(view_),
            {WorldName, HandlerName, script_source(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START},
            [this](JSCValue* message) {
                guard_callback("reading the player page's media state", [&] { take(message); });
            },
            "page media channel");
        if (!channel) return std::unexpected(channel.error());
        channel_ = std::move(*channel);
        // Only looks, and lets the navigation policy decide: connected before it, so it sees every decision.
        g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
        // A new document, or none at all: nothing plays until the new one says so.
        g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
        g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_process_ended), this);
        g_signal_connect(view_, "notify::is-playing-audio", G_CALLBACK(on_audible_changed), this);
        return {};
    }

private:
    // The main frame's next document came from the listener's own click or key, or not.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data)
    {
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return false;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        static_cast<PageMediaWatch*>(data)->navigation_by_listener_ = webkit_navigation_action_is_user_gesture(action);
        return false;
    }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
    {
        if (event != WEBKIT_LOAD_COMMITTED) return;
        guard_callback("resetting the page's media state", [&] { static_cast<PageMediaWatch*>(data)->committed(); });
    }

    static void on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data)
    {
        guard_callback("resetting the page's media state", [&] {
            auto* self = static_cast<PageMediaWatch*>(data);
            self->seen_ = {};
            self->flowing_ = false;
            self->by_listener_ = false;
            self->audible_ = false;
            self->publish();
            self->report(false);
        });
    }

    static void on_audible_changed(WebKitWebView* view, GParamSpec*, gpointer data)
    {
        guard_callback("reading whether the page is audible", [&] {
            auto* self = static_cast<PageMediaWatch*>(data);
            self->audible_ = webkit_web_view_is_playing_audio(view);
            self->publish();
            self->report(false);
        });
    }

    // A new document, or none at all: nothing is seen playing until the new one says so. The
    // engine says for itself when the old document's sound has stopped.
    void committed()
    {
        seen_ = {};
        flowing_ = false;
        by_listener_ = std::exchange(navigation_by_listener_, false);
        publish();
        report(true);
        const gchar* uri = webkit_web_view_get_uri(view_);
        const std::string_view address = uri ? uri : "";
        if (is_web_address(address) && !is_on_origin(address, context::StationOrigin) && !told_off_origin_) {
            told_off_origin_ = true;
            log_warning("following the station's player page",
                        Error{"the view is on " + std::string(origin_part(address)) + ", not on " +
                              std::string(context::StationOrigin) +
                              "; the media controls do not read pages of another origin"});
        }
    }

    // Only our own script can post here; the shapes are checked all the same. Everything counts only
    // while the view is on the station's site, and a report only while its document is too. A page
    // that gets our action handlers called gains nothing: at most its own button is pressed.
    void take(JSCValue* message)
    {
        if (!jsc_value_is_object(message) || jsc_value_is_array(message)) return;
        const gchar* view_uri = webkit_web_view_get_uri(view_);
        if (!is_on_origin(view_uri ? view_uri : "", context::StationOrigin)) return;
        if (const auto command_text = text_property(message, "command", 16)) {
            const auto command = command_named(*command_text);
            if (auto& sink = listeners().commands; command && sink) sink(*command);
            return;
        }
        const auto location = text_property(message, "location", MaxAddressBytes);
        if (!location || !is_on_origin(*location, context::StationOrigin)) return;
        const auto state = state_named(text_property(message, "state", 16).value_or(""));
        if (!state) return;
        const bool flowing = boolean_property(message, "flowing").value_or(false);
        // Whose change it was belongs to the change: a title that moves on says nothing about it.
        if (*state != seen_.state || flowing != flowing_)
            by_listener_ = boolean_property(message, "by_listener").value_or(false);
        seen_ = {*state, text_property(message, "title", MaxTitleBytes).value_or("")};
        flowing_ = flowing;
        publish();
        report(false);
    }

    // What the elements show, unless the engine hears the page: then it plays, whatever plays it.
    void publish()
    {
        PageMedia media = seen_;
        if (audible_) media.state = PlaybackState::Playing;
        if (media == last_) return;
        last_ = std::move(media);
        if (auto& sink = listeners().media) sink(last_);
    }

    // The host's view of the same: on every change, and for every new document even without one.
    void report(bool new_document)
    {
        // An element the script sees playing tells by its own progress whether sound comes out;
        // the engine's word stands for what the script cannot see (a detached player, Web Audio,
        // a frame). The engine goes on hearing a live stream that hangs.
        const bool sounding = seen_.state == PlaybackState::Playing ? flowing_ : audible_;
        MediaReport now{audible_ ? PlaybackState::Playing : seen_.state, sounding, by_listener_};
        if (new_document) now.state = PlaybackState::Stopped;
        if (now == reported_ && !new_document) return;
        reported_ = now;
        if (sink_) sink_(PlaybackEvent{PlaybackEventKind::Media, now});
    }

    WebKitWebView* view_;  // owns the watch: it is deleted when the view is disposed
    PlaybackSink sink_;
    PageScriptChannel channel_;
    PageMedia seen_;            // as the script last reported it
    bool flowing_ = false;      // an element plays and its time moves on, as the script last reported it
    bool by_listener_ = false;  // the last change followed the listener's own input
    bool navigation_by_listener_ = false;
    bool audible_ = false;
    bool told_off_origin_ = false;
    PageMedia last_;
    MediaReport reported_;
};

}  // namespace

void set_page_media_listener(PageMediaListener media, PageMediaCommandListener commands)
{
    listeners() = {std::move(media), std::move(commands)};
}

Status attach_page_media_watch(WebKitWebView* view, PlaybackSink sink)
{
    auto watch = std::make_unique<PageMediaWatch>(view, std::move(sink));
    if (auto installed = watch->install(); !installed) return installed;
    g_object_weak_ref(
        G_OBJECT(view), [](gpointer data, GObject*) { delete static_cast<PageMediaWatch*>(data); }, watch.release());
    return {};
}

}  // namespace shell::linux_shell
