#include "shell/windows/webview2/playback_watch.hpp"

#include <memory>

#include "context/station.hpp"
#include "shell/log.hpp"
#include "shell/page_commands.hpp"
#include "shell/windows/webview2/co_task_memory.hpp"
#include "shell/windows/webview2/com_object.hpp"
#include "shell/windows/wide_text.hpp"

namespace shell::windows {
namespace {

constexpr std::string_view Watching = "watching the page's playback";

// The engine's audible flag is all it tells of the page's media: Playing while it hears the page.
// Whether an element waits for data, or the listener's own hand was in a change, stays unknown.
class PlaybackWatch {
public:
    explicit PlaybackWatch(PlaybackSink report) : report_(std::move(report)) {}

    void audio_changed(ICoreWebView2_8* view)
    {
        audible_ = playing_audio(view);
        send({audible_ ? PlaybackState::Playing : PlaybackState::Stopped, audible_, false});
    }

    void navigation_completed(ICoreWebView2* view, ICoreWebView2NavigationCompletedEventArgs* args)
    {
        // A new document: its media start from nothing, whatever the old one did.
        auto view8 = ComPtr<ICoreWebView2>::retain(view).query<ICoreWebView2_8>();
        if (view8) audible_ = playing_audio(view8.get());
        last_ = MediaReport{PlaybackState::Stopped, audible_, false};
        report_({PlaybackEventKind::Media, last_});

        BOOL success = FALSE;
        CoTaskText address;
        if (FAILED(args->get_IsSuccess(&success)) || !success) return;
        if (FAILED(view->get_Source(&address.reset()))) return;
        if (is_on_origin(narrow(address), context::StationOrigin)) report_({PlaybackEventKind::PlayerLoaded, {}});
    }

private:
    static bool playing_audio(ICoreWebView2_8* view)
    {
        BOOL playing = FALSE;
        if (const HRESULT got = view->get_IsDocumentPlayingAudio(&playing); FAILED(got)) {
            log_warning(Watching, Error{"get_IsDocumentPlayingAudio failed", int(got)});
            return false;
        }
        return playing != FALSE;
    }

    // Only changes: the host hears of a report once.
    void send(const MediaReport& media)
    {
        if (media == last_) return;
        last_ = media;
        report_({PlaybackEventKind::Media, media});
    }

    PlaybackSink report_;
    MediaReport last_;
    bool audible_ = false;
};

}  // namespace

Status attach_playback_watch(ICoreWebView2* view, PlaybackSink report)
{
    auto watch = std::make_shared<PlaybackWatch>(std::move(report));
    auto completed = make_handler<ICoreWebView2NavigationCompletedEventHandler>(
        Watching, [watch](ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) {
            watch->navigation_completed(sender, args);
            return S_OK;
        });
    EventRegistrationToken token{};
    if (const HRESULT added = view->add_NavigationCompleted(completed.get(), &token); FAILED(added))
        return fail("cannot watch the page's navigations", int(added));

    // An older runtime cannot tell what it hears; the host then goes by loads and failures alone.
    auto view8 = ComPtr<ICoreWebView2>::retain(view).query<ICoreWebView2_8>();
    if (!view8) return {};
    auto audio = make_handler<ICoreWebView2IsDocumentPlayingAudioChangedEventHandler>(
        Watching, [watch](ICoreWebView2* sender, IUnknown*) {
            if (auto sender8 = ComPtr<ICoreWebView2>::retain(sender).query<ICoreWebView2_8>())
                watch->audio_changed(sender8.get());
            return S_OK;
        });
    if (const HRESULT added = view8->add_IsDocumentPlayingAudioChanged(audio.get(), &token); FAILED(added))
        log_warning(Watching, Error{"the engine refused the audio handler", int(added)});
    return {};
}

}  // namespace shell::windows
