#include "app/listener_intent.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "app/ignored_failure.hpp"
#include "app/media_controls.hpp"
#include "app/tray.hpp"
#include "app/window_control.hpp"
#include "shell/log.hpp"

namespace host {
namespace {

using shell::MediaCommand;
using shell::PlaybackEventKind;
using shell::PlaybackState;

constexpr std::string_view Operation = "bringing the radio back";
constexpr std::string_view SoundStopped = "the sound stopped";
constexpr std::string_view EngineEnded = "the engine's page process ended";
constexpr std::string_view NetworkChanged = "the network changed";
constexpr std::string_view Resumed = "the system resumed from sleep";
constexpr std::string_view StationUnreachable = "the start page could not reach the station";
constexpr std::string_view NoHandOver = "the start page did not hand over to the player";
constexpr std::string_view StillSilent = "the player came back without sound";
constexpr std::string_view ListenerAsked = "the listener asked to play";

bool main_window_visible(shell::App& app)
{
    auto window = find_main_window(app);
    return window && yes("asking whether the main window is visible", window->is_visible());
}

void press_play_pause(shell::App& app, std::string_view operation)
{
    if (auto window = find_main_window(app)) ignore_failure(operation, window->eval(PlayPauseScript));
}

}  // namespace

std::chrono::seconds ListenerIntent::pause_after(unsigned failures)
{
    if (failures == 0) return std::chrono::seconds(0);
    // Doubling stops well before the shift could overflow; the longest pause is reached long before.
    const std::chrono::seconds pause = FirstPause * (1LL << std::min(failures - 1, 16U));
    return std::min(pause, std::chrono::seconds(LongestPause));
}

void ListenerIntent::cleanup()
{
    timer_.reset();
}

void ListenerIntent::handle(shell::App& app, const shell::PlaybackEvent& event)
{
    switch (event.kind) {
    case PlaybackEventKind::Media: on_media(app, event.media); break;
    case PlaybackEventKind::PlayerLoaded: on_player_loaded(app); break;
    case PlaybackEventKind::StartPageGaveUp: on_start_page_gave_up(app); break;
    case PlaybackEventKind::EngineGone: on_engine_gone(app); break;
    case PlaybackEventKind::NetworkChanged: on_trigger(app, NetworkChanged); break;
    case PlaybackEventKind::Resumed: on_trigger(app, Resumed); break;
    }
}

void ListenerIntent::listener_command(shell::App& app, MediaCommand command)
{
    if (command == MediaCommand::Raise || command == MediaCommand::Quit) return;
    auto* controls = app.facility<shell::MediaControls>(shell::MediaControlsName);
    const auto state = controls ? controls->playback_state() : media_.state;
    // Play / Pause flips what the listener means: while a recovery is under way the radio is
    // meant to play even though nothing plays, so the button then means "stop trying".
    const bool recovering = intent_ == Intent::Play && (phase_ != Phase::Idle || grace_running_);
    const bool wants_play = command == MediaCommand::Play ||
                            (command == MediaCommand::PlayPause && state != PlaybackState::Playing && !recovering);
    intent_ = wants_play ? Intent::Play : Intent::Pause;

    if (presses_play_pause(command, state)) press_play_pause(app, "Play / Pause in the player");

    if (!wants_play) {
        // A reload already on its way still lands: its player is paused once it has loaded.
        if (phase_ == Phase::Waiting) phase_ = Phase::Idle, timer_.reset();
        failures_ = 0;
        in_recovery_ = false;
        watch_silence(app);
    } else if (phase_ == Phase::Waiting || (phase_ == Phase::Idle && start_page_gave_up_)) {
        attempt(app, ListenerAsked);
    }
}

void ListenerIntent::on_media(shell::App& app, const shell::MediaReport& media)
{
    const bool started = media.state == PlaybackState::Playing && media_.state != PlaybackState::Playing;
    media_ = media;
    // Only a start is a start: a report that the page still plays (its sound going while its
    // elements have not said so yet) says nothing of what the listener wants. A page that starts by
    // itself on a reload the listener did not ask for does not overrule a listener who had paused:
    // the settle step pauses it again.
    const bool reloading = phase_ == Phase::Loading || phase_ == Phase::Settling;
    if (media.state == PlaybackState::Playing) {
        if (media.by_listener || (started && !(intent_ == Intent::Pause && reloading))) intent_ = Intent::Play;
    } else if (media.by_listener) {
        intent_ = Intent::Pause;
        if (phase_ == Phase::Waiting) phase_ = Phase::Idle, timer_.reset();
        failures_ = 0;
        in_recovery_ = false;
    }
    if (intent_ == Intent::Play && media.sounding) {
        // Back on the air: the next silence starts a new series.
        failures_ = 0;
        in_recovery_ = false;
        // Whatever timer the attempt had (its limit, a pause) would only reload a playing player.
        if (phase_ == Phase::Loading || phase_ == Phase::Waiting) phase_ = Phase::Idle, timer_.reset();
    }
    watch_silence(app);
}

void ListenerIntent::on_player_loaded(shell::App& app)
{
    start_page_gave_up_ = false;
    if (intent_ == Intent::Unknown) {
        // A first start: the player does what it does on its own.
        if (phase_ != Phase::Idle) phase_ = Phase::Idle, timer_.reset();
        return;
    }
    phase_ = Phase::Settling;
    grace_running_ = false;
    arm(app, Settle, &ListenerIntent::settled);
}

void ListenerIntent::settled(shell::App& app)
{
    phase_ = Phase::Idle;
    timer_.reset();
    if (intent_ == Intent::Play && media_.state != PlaybackState::Playing)
        press_play_pause(app, "pressing Play in the player that came back");
    else if (intent_ == Intent::Pause && media_.state == PlaybackState::Playing)
        press_play_pause(app, "pausing the player that came back playing");
    watch_silence(app);
}

void ListenerIntent::on_start_page_gave_up(shell::App& app)
{
    start_page_gave_up_ = true;
    if (!retries_start_page(app)) {
        ++failures_;
        phase_ = Phase::Idle;
        timer_.reset();
        return;
    }
    attempt_failed(app, StationUnreachable);
}

void ListenerIntent::on_engine_gone(shell::App& app)
{
    // The shell loads the start page again by itself; this only waits for the player.
    media_ = {};
    grace_running_ = false;
    if (intent_ == Intent::Play) {
        in_recovery_ = true;
        shell::log_warning(Operation, shell::Error{std::string(EngineEnded) + "; waiting for the player to come back"});
    }
    phase_ = Phase::Loading;
    arm(app, AttemptLimit, &ListenerIntent::limit_over);
}

void ListenerIntent::on_trigger(shell::App& app, std::string_view cause)
{
    if (phase_ == Phase::Waiting) {
        attempt(app, cause);
        return;
    }
    if (phase_ != Phase::Idle) return;
    if (start_page_gave_up_ && retries_start_page(app)) {
        attempt(app, cause);
        return;
    }
    if (cause != Resumed || intent_ != Intent::Play) return;
    // After a sleep the stream's connection is suspect: a silence already noticed, or one noticed
    // soon, is not waited out.
    if (!media_.sounding) {
        attempt(app, cause);
        return;
    }
    checking_wake_ = true;
    arm(app, AfterWake, &ListenerIntent::wake_check_over);
}

void ListenerIntent::wake_check_over(shell::App&)
{
    checking_wake_ = false;
}

void ListenerIntent::window_hidden(shell::App& app)
{
    if (!start_page_gave_up_ || phase_ != Phase::Idle || !retries_start_page(app)) return;
    phase_ = Phase::Waiting;
    last_failure_ = StationUnreachable;
    arm(app, shell::waited(pause_after(std::max(failures_, 1U))), &ListenerIntent::pause_over);
}

bool ListenerIntent::retries_start_page(shell::App& app) const
{
    // A listener waiting for the radio: always. A listener who paused: never, not even after the
    // engine's reload. Otherwise (a first start): while the window is hidden; a window on screen
    // shows Try again, and the listener decides.
    if (intent_ != Intent::Unknown) return intent_ == Intent::Play;
    return !main_window_visible(app);
}

void ListenerIntent::attempt(shell::App& app, std::string_view cause)
{
    timer_.reset();
    checking_wake_ = false;
    grace_running_ = false;
    start_page_gave_up_ = false;
    in_recovery_ = true;
    phase_ = Phase::Loading;
    shell::log_warning(Operation, shell::Error{std::string(cause) + "; loading the start page (attempt " +
                                               std::to_string(failures_ + 1) + ")"});
    auto window = find_main_window(app);
    const auto loaded = window ? window->load_start_page() : shell::fail("the main window is gone");
    if (!loaded) {
        shell::log_warning("loading the start page again", loaded.error());
        attempt_failed(app, NoHandOver);
        return;
    }
    arm(app, AttemptLimit, &ListenerIntent::limit_over);
}

void ListenerIntent::attempt_failed(shell::App& app, std::string_view why)
{
    ++failures_;
    last_failure_ = why;
    phase_ = Phase::Waiting;
    grace_running_ = false;
    arm(app, shell::waited(pause_after(failures_)), &ListenerIntent::pause_over);
}

void ListenerIntent::pause_over(shell::App& app)
{
    if (!retries_start_page(app)) {
        phase_ = Phase::Idle;
        timer_.reset();
        return;
    }
    attempt(app, last_failure_);
}

void ListenerIntent::limit_over(shell::App& app)
{
    attempt_failed(app, NoHandOver);
}

void ListenerIntent::grace_over(shell::App& app)
{
    grace_running_ = false;
    if (in_recovery_) {
        attempt_failed(app, StillSilent);
        return;
    }
    attempt(app, SoundStopped);
}

void ListenerIntent::watch_silence(shell::App& app)
{
    if (phase_ != Phase::Idle) return;
    const bool silent = intent_ == Intent::Play && !media_.sounding;
    if (silent && std::exchange(checking_wake_, false)) {
        attempt(app, Resumed);
        return;
    }
    if (silent && !grace_running_) {
        arm(app, shell::waited(Grace), &ListenerIntent::grace_over);
        grace_running_ = true;
    } else if (!silent && grace_running_) {
        timer_.reset();
        grace_running_ = false;
    }
}

void ListenerIntent::arm(shell::App& app, std::chrono::milliseconds delay, void (ListenerIntent::*fired)(shell::App&))
{
    // One timer at a time: whatever it was waiting for, the new one replaces.
    if (fired != &ListenerIntent::wake_check_over) checking_wake_ = false;
    timer_.reset();
    auto timer = app.start_timer(delay, [this, fired](shell::App& a) { (this->*fired)(a); });
    if (!timer) {
        // Without a timer the rules cannot go on; the next event from the shell starts them again.
        shell::log_warning("starting a timer for the radio's recovery", timer.error());
        phase_ = Phase::Idle;
        grace_running_ = false;
        return;
    }
    timer_ = std::move(*timer);
}

ListenerIntent* listener_intent(shell::App& app)
{
    return app.facility<ListenerIntent>(ListenerIntentName);
}

void handle_playback_event(shell::App& app, const shell::PlaybackEvent& event)
{
    if (auto* intent = listener_intent(app)) intent->handle(app, event);
}

}  // namespace host
