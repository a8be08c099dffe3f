#pragma once
// The listener's intent: whether the listener means the radio to play, and what the program does
// when the sound stops for a reason that is not theirs (the stream dropped, the engine's page
// process died, the machine slept, the network went away). It waits for the station, loads the
// start page again (which asks the station and hands over to the player), and presses Play once
// when the player is back and does not play by itself. Nothing here polls: every step is an event
// from the shell or one timer, and the pause between attempts grows up to a few minutes.
#include <chrono>
#include <memory>
#include <string_view>

#include "shell/app.hpp"
#include "shell/media_controls.hpp"
#include "shell/playback_events.hpp"
#include "shell/timings.hpp"

namespace host {

inline constexpr std::string_view ListenerIntentName = "listener intent";

enum class Intent { Unknown, Play, Pause };

class ListenerIntent final : public shell::Facility {
public:
    // Its waits (shell/timings.hpp says what each is for).
    static constexpr auto Grace = shell::timings::SilenceGrace;
    static constexpr auto Settle = shell::timings::PlayerSettle;
    static constexpr auto AttemptLimit = shell::timings::AttemptLimit;
    static constexpr auto AfterWake = shell::timings::AfterWake;
    static constexpr auto FirstPause = shell::timings::FirstRetryPause;
    static constexpr auto LongestPause = shell::timings::LongestRetryPause;

    std::string_view name() const override { return ListenerIntentName; }
    shell::Status setup(shell::App&) override { return {}; }
    void cleanup() override;

    Intent intent() const { return intent_; }

    // The listener's own Play, Pause, Stop or Play / Pause through the host (the tray, the media
    // controls): updates the intent, presses the player's button when the page is not already where the
    // listener wants it, and starts or cancels a recovery.
    void listener_command(shell::App& app, shell::MediaCommand command);
    void handle(shell::App& app, const shell::PlaybackEvent& event);
    // The window was hidden: a start page that has given up is retried from now on.
    void window_hidden(shell::App& app);

    // The pause before the next attempt after `failures` failed ones in a row.
    static std::chrono::seconds pause_after(unsigned failures);

private:
    enum class Phase {
        Idle,     // nothing under way; a grace timer may run
        Waiting,  // an attempt failed; the next one starts when the timer fires or a trigger comes
        Loading,  // the start page is loading, asking the station, or handing over
        Settling, // the player has loaded and has a moment to start by itself
    };

    void on_media(shell::App& app, const shell::MediaReport& media);
    void on_player_loaded(shell::App& app);
    void on_start_page_gave_up(shell::App& app);
    void on_engine_gone(shell::App& app);
    void on_trigger(shell::App& app, std::string_view cause);

    bool retries_start_page(shell::App& app) const;
    void attempt(shell::App& app, std::string_view cause);
    void attempt_failed(shell::App& app, std::string_view why);
    void settled(shell::App& app);
    void watch_silence(shell::App& app);
    void arm(shell::App& app, std::chrono::milliseconds delay, void (ListenerIntent::*fired)(shell::App&));
    void grace_over(shell::App& app);
    void wake_check_over(shell::App& app);
    void pause_over(shell::App& app);
    void limit_over(shell::App& app);

    Intent intent_ = Intent::Unknown;
    Phase phase_ = Phase::Idle;
    shell::MediaReport media_;
    bool start_page_gave_up_ = false;
    bool grace_running_ = false;
    bool checking_wake_ = false;  // a silence now is the sleep's doing
    bool in_recovery_ = false;  // an attempt was made since the sound was last heard
    unsigned failures_ = 0;     // failed attempts in a row
    std::string_view last_failure_;
    std::unique_ptr<shell::Timer> timer_;
};

// The host's one instance, registered as a facility; null when the assembly has none.
ListenerIntent* listener_intent(shell::App& app);

// The assembly's playback-event handler: hands every event to the listener's intent.
void handle_playback_event(shell::App& app, const shell::PlaybackEvent& event);

}  // namespace host
