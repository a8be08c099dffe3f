#include "app/listener_intent.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/tray.hpp"
#include "app/window_control.hpp"
#include "fake_shell.hpp"

namespace {

using namespace std::chrono_literals;
using host::Intent;
using host::ListenerIntent;
using shell::MediaCommand;
using shell::PlaybackEvent;
using shell::PlaybackEventKind;
using shell::PlaybackState;
using Ms = std::chrono::milliseconds;

// The program as the rules see it: a hidden main window, the media controls, the listener's
// intent, and a clock the test moves. Every start-page load is recorded with its time.
struct Radio {
    Radio()
    {
        main = app.add_window("main");
        main->visible = main->focused = false;
        app.facilities[std::string(host::ListenerIntentName)] = &intent;
        main->on_load_start_page = [this] { loads.push_back(app.clock.now()); };
        fake::warnings.clear();
    }

    void send(PlaybackEventKind kind) { host::handle_playback_event(app, PlaybackEvent{kind, {}}); }
    void media(PlaybackState state, bool sounding, bool by_listener = false)
    {
        app.media_controls.state = state;
        host::handle_playback_event(app, PlaybackEvent{PlaybackEventKind::Media, {state, sounding, by_listener}});
    }
    void playing() { media(PlaybackState::Playing, true); }
    void silent() { media(PlaybackState::Playing, false); }
    void after(Ms step) { app.clock.advance(step); }
    // The player page came back and settled without starting by itself.
    void player_back()
    {
        media(PlaybackState::Stopped, false);
        send(PlaybackEventKind::PlayerLoaded);
        after(ListenerIntent::Settle);
    }
    std::size_t presses() const
    {
        return std::count(main->scripts.begin(), main->scripts.end(), std::string(host::PlayPauseScript));
    }
    bool warned(std::string_view text) const
    {
        return std::any_of(fake::warnings.begin(), fake::warnings.end(),
                           [&](const std::string& w) { return w.find(text) != std::string::npos; });
    }
    bool window_shown() const
    {
        return std::find(app.log.calls.begin(), app.log.calls.end(), "main.show") != app.log.calls.end();
    }

    fake::App app;
    std::shared_ptr<fake::Window> main;
    ListenerIntent intent;
    std::vector<Ms> loads;
};

TEST(ListenerIntent, PauseGrowsAndStaysBounded)
{
    const std::pair<unsigned, int> cases[] = {{0, 0},  {1, 3},  {2, 6},    {3, 12},  {4, 24},  {5, 48},
                                              {6, 96}, {7, 120}, {8, 120}, {40, 120}, {~0U, 120}};
    for (auto [failures, seconds] : cases)
        EXPECT_EQ(ListenerIntent::pause_after(failures), std::chrono::seconds(seconds)) << failures;
}

TEST(ListenerIntent, WhatTheListenerMeansFollowsEveryRoute)
{
    struct Case {
        const char* route;
        void (*act)(Radio&);
        Intent intent;
    };
    const Case cases[] = {
        {"autoplay", [](Radio& r) { r.playing(); }, Intent::Play},
        {"the page's button, playing", [](Radio& r) { r.media(PlaybackState::Playing, false, true); }, Intent::Play},
        {"the page's button, paused",
         [](Radio& r) {
             r.playing();
             r.media(PlaybackState::Paused, false, true);
         },
         Intent::Pause},
        {"a link the listener followed",
         [](Radio& r) {
             r.playing();
             r.media(PlaybackState::Stopped, false, true);
         },
         Intent::Pause},
        {"the page pausing by itself",
         [](Radio& r) {
             r.playing();
             r.media(PlaybackState::Paused, false);
         },
         Intent::Play},
        {"tray Play / Pause while playing",
         [](Radio& r) {
             r.playing();
             r.intent.listener_command(r.app, MediaCommand::PlayPause);
         },
         Intent::Pause},
        {"tray Play / Pause while paused",
         [](Radio& r) {
             r.media(PlaybackState::Paused, false, true);
             r.intent.listener_command(r.app, MediaCommand::PlayPause);
         },
         Intent::Play},
        {"media key Stop", [](Radio& r) {
             r.playing();
             r.intent.listener_command(r.app, MediaCommand::Stop);
         },
         Intent::Pause},
        {"media key Play", [](Radio& r) { r.intent.listener_command(r.app, MediaCommand::Play); }, Intent::Play},
    };
    for (const auto& c : cases) {
        Radio radio;
        c.act(radio);
        EXPECT_EQ(radio.intent.intent(), c.intent) << c.route;
    }
}

// The stream drops while playing hidden: nothing for the grace time, then one reload; the player
// comes back and Play is pressed once; the window stays hidden; the attempt is logged with its cause.
TEST(ListenerIntent, ADroppedStreamIsBroughtBackWithOnePress)
{
    Radio radio;
    radio.playing();
    radio.silent();
    radio.after(ListenerIntent::Grace - 1s);
    EXPECT_TRUE(radio.loads.empty());
    radio.playing();  // a short stall is the page's own business
    radio.silent();
    radio.after(ListenerIntent::Grace);
    ASSERT_EQ(radio.loads.size(), 1U);
    EXPECT_TRUE(radio.warned("the sound stopped; loading the start page (attempt 1)"));

    radio.player_back();
    EXPECT_EQ(radio.presses(), 1U);
    radio.playing();
    radio.after(1h);
    EXPECT_EQ(radio.loads.size(), 1U);
    EXPECT_EQ(radio.presses(), 1U);
    EXPECT_FALSE(radio.window_shown());
    EXPECT_EQ(radio.app.clock.pending(), 0U);  // nothing ticks while the radio plays
}

TEST(ListenerIntent, APlayerThatStartsByItselfIsNotPressed)
{
    Radio radio;
    radio.playing();
    radio.silent();
    radio.after(ListenerIntent::Grace);
    radio.send(PlaybackEventKind::PlayerLoaded);
    radio.silent();  // autoplay: playing, sound on its way
    radio.after(ListenerIntent::Settle);
    radio.playing();
    EXPECT_EQ(radio.presses(), 0U);
    EXPECT_EQ(radio.loads.size(), 1U);

    // Sound before the page has said it loaded (a load event held back by the stream): the
    // attempt is over, and its limit does not reload the playing player.
    radio.silent();
    radio.after(ListenerIntent::Grace);
    ASSERT_EQ(radio.loads.size(), 2U);
    radio.playing();
    radio.after(1h);
    EXPECT_EQ(radio.loads.size(), 2U);
    EXPECT_EQ(radio.app.clock.pending(), 0U);
}

// The station stays down: each attempt gives up, and the next one waits longer, up to the longest
// pause; one timer at a time, never a tight poll. The station comes back: playing at the next attempt.
TEST(ListenerIntent, AStationThatStaysDownIsAskedWithGrowingPauses)
{
    Radio radio;
    radio.playing();
    radio.silent();
    radio.main->on_load_start_page = [&] {
        radio.loads.push_back(radio.app.clock.now());
        // The start page gives up a little later (its probe's own time).
        radio.app.clock.add(1s, [&] { radio.send(PlaybackEventKind::StartPageGaveUp); });
    };
    for (int i = 0; i < 30 * 60; ++i) {
        EXPECT_LE(radio.app.clock.pending(), 2U);
        radio.after(1s);
    }
    ASSERT_GE(radio.loads.size(), 10U);
    std::vector<Ms> gaps;
    for (std::size_t i = 1; i < radio.loads.size(); ++i) gaps.push_back(radio.loads[i] - radio.loads[i - 1]);
    const std::vector<Ms> first{4s, 7s, 13s, 25s, 49s, 97s, 121s, 121s};
    EXPECT_EQ(std::vector<Ms>(gaps.begin(), gaps.begin() + 8), first);
    EXPECT_EQ(*std::max_element(gaps.begin(), gaps.end()), 121s);
    EXPECT_TRUE(radio.warned("the start page could not reach the station; loading the start page (attempt 9)"));

    // Back on the air at the next attempt; the series starts afresh.
    radio.main->on_load_start_page = [&] { radio.loads.push_back(radio.app.clock.now()); };
    radio.after(121s);
    radio.player_back();
    radio.playing();
    EXPECT_EQ(radio.presses(), 1U);
    radio.silent();
    radio.after(ListenerIntent::Grace);
    EXPECT_TRUE(radio.warned("the sound stopped; loading the start page (attempt 1)"));
}

// A listener who paused is left alone: no reload for a dropped stream, and a pause while a recovery
// waits ends it.
TEST(ListenerIntent, APauseByTheListenerIsNeverUndone)
{
    {
        Radio radio;
        radio.playing();
        radio.intent.listener_command(radio.app, MediaCommand::PlayPause);
        EXPECT_EQ(radio.presses(), 1U);
        radio.media(PlaybackState::Paused, false);
        radio.media(PlaybackState::Stopped, false);  // the stream dropped under the paused player
        radio.send(PlaybackEventKind::Resumed);
        radio.send(PlaybackEventKind::NetworkChanged);
        radio.after(1h);
        EXPECT_TRUE(radio.loads.empty());
        EXPECT_EQ(radio.presses(), 1U);
    }
    {
        // The tray pauses; the engine stops hearing the page before the page says it paused.
        Radio radio;
        radio.playing();
        radio.intent.listener_command(radio.app, MediaCommand::PlayPause);
        radio.silent();
        radio.media(PlaybackState::Paused, false);
        EXPECT_EQ(radio.intent.intent(), Intent::Pause);
        radio.after(1h);
        EXPECT_TRUE(radio.loads.empty());
    }
    for (auto pause : {+[](Radio& r) { r.intent.listener_command(r.app, MediaCommand::PlayPause); },
                       +[](Radio& r) { r.intent.listener_command(r.app, MediaCommand::Pause); }}) {
        Radio radio;
        radio.playing();
        radio.silent();
        radio.after(ListenerIntent::Grace);
        radio.send(PlaybackEventKind::StartPageGaveUp);  // waiting for the next attempt
        pause(radio);
        EXPECT_EQ(radio.intent.intent(), Intent::Pause);
        radio.send(PlaybackEventKind::NetworkChanged);
        radio.after(1h);
        EXPECT_EQ(radio.loads.size(), 1U);
        EXPECT_EQ(radio.app.clock.pending(), 0U);
    }
}

// The engine's page process dies: the shell loads the start page itself; the player comes back and
// plays again if it played, and stays paused if the listener had paused it, even when it starts by itself.
TEST(ListenerIntent, AnEnginePageProcessThatDiesLeavesThePlayerAsTheListenerHadIt)
{
    {
        Radio radio;
        radio.playing();
        radio.send(PlaybackEventKind::EngineGone);
        radio.player_back();
        EXPECT_EQ(radio.presses(), 1U);
        EXPECT_TRUE(radio.loads.empty());  // the shell's own reload
        EXPECT_TRUE(radio.warned("the engine's page process ended"));
    }
    {
        Radio radio;
        radio.playing();
        radio.media(PlaybackState::Paused, false, true);
        radio.send(PlaybackEventKind::EngineGone);
        radio.send(PlaybackEventKind::PlayerLoaded);
        radio.playing();  // autoplay
        EXPECT_EQ(radio.intent.intent(), Intent::Pause);
        radio.after(ListenerIntent::Settle);
        EXPECT_EQ(radio.presses(), 1U);  // paused again
        radio.media(PlaybackState::Paused, false);
        radio.after(1h);
        EXPECT_EQ(radio.presses(), 1U);
        EXPECT_TRUE(radio.loads.empty());
    }
}

// Started hidden before the network: the start page gave up with no intent yet. It is tried again
// after a pause, at once on a network change or a resume; a visible window waits for the listener.
TEST(ListenerIntent, AStartPageThatGaveUpIsRetriedWhileHidden)
{
    for (auto trigger : {PlaybackEventKind::NetworkChanged, PlaybackEventKind::Resumed}) {
        Radio radio;
        radio.send(PlaybackEventKind::StartPageGaveUp);
        radio.after(ListenerIntent::FirstPause);
        ASSERT_EQ(radio.loads.size(), 1U);
        radio.send(PlaybackEventKind::StartPageGaveUp);
        radio.after(1s);
        radio.send(trigger);  // long before the 6 s pause is over
        ASSERT_EQ(radio.loads.size(), 2U);
        EXPECT_EQ(radio.loads[1] - radio.loads[0], 1s);
        EXPECT_TRUE(radio.warned(trigger == PlaybackEventKind::NetworkChanged ? "the network changed; loading"
                                                                              : "the system resumed from sleep; loading"));
        radio.send(PlaybackEventKind::PlayerLoaded);
        radio.playing();
        radio.after(1h);
        EXPECT_EQ(radio.presses(), 0U);
        EXPECT_EQ(radio.loads.size(), 2U);
    }
    {
        Radio radio;
        radio.main->visible = true;
        radio.send(PlaybackEventKind::StartPageGaveUp);
        radio.send(PlaybackEventKind::NetworkChanged);
        radio.after(1h);
        EXPECT_TRUE(radio.loads.empty());
        host::hide_main(radio.app, *radio.main);
        radio.after(ListenerIntent::FirstPause);
        EXPECT_EQ(radio.loads.size(), 1U);
        EXPECT_FALSE(radio.window_shown());
    }
}

// A wake with the sound gone, or going soon after, does not wait out the grace; a wake with the
// sound on changes nothing by itself. A network change while the radio plays changes nothing either.
TEST(ListenerIntent, AResumeChecksTheStream)
{
    {
        Radio radio;
        radio.playing();
        radio.send(PlaybackEventKind::Resumed);
        radio.send(PlaybackEventKind::NetworkChanged);
        radio.after(1h);
        EXPECT_TRUE(radio.loads.empty());
    }
    {
        Radio radio;
        radio.playing();
        radio.silent();
        radio.after(1s);
        radio.send(PlaybackEventKind::Resumed);
        EXPECT_EQ(radio.loads.size(), 1U);
        EXPECT_TRUE(radio.warned("the system resumed from sleep; loading the start page (attempt 1)"));
    }
    // A stream that died in the sleep plays on for a moment from what the player had in hand.
    for (auto silence_after : {1s, 29s}) {
        Radio radio;
        radio.playing();
        radio.send(PlaybackEventKind::Resumed);
        radio.after(silence_after);
        radio.silent();
        EXPECT_EQ(radio.loads.size(), 1U);
        EXPECT_TRUE(radio.warned("the system resumed from sleep; loading the start page (attempt 1)"));
    }
    {
        Radio radio;
        radio.playing();
        radio.send(PlaybackEventKind::Resumed);
        radio.after(ListenerIntent::AfterWake);
        radio.silent();
        EXPECT_TRUE(radio.loads.empty());  // a silence long after the wake has its grace
        radio.after(ListenerIntent::Grace);
        EXPECT_TRUE(radio.warned("the sound stopped; loading the start page (attempt 1)"));
    }
}

// A player that comes back but stays silent, and a start page that never hands over, count as
// failed attempts; the tray's Play on a start page that gave up tries at once.
TEST(ListenerIntent, AttemptsThatLeadNowhereAreFailures)
{
    Radio radio;
    radio.playing();
    radio.silent();
    radio.after(ListenerIntent::Grace);
    radio.player_back();
    radio.silent();
    radio.after(ListenerIntent::Grace);
    radio.after(ListenerIntent::pause_after(1));
    ASSERT_EQ(radio.loads.size(), 2U);
    EXPECT_TRUE(radio.warned("the player came back without sound; loading the start page (attempt 2)"));
    radio.after(ListenerIntent::AttemptLimit);
    radio.after(ListenerIntent::pause_after(2));
    ASSERT_EQ(radio.loads.size(), 3U);
    EXPECT_TRUE(radio.warned("the start page did not hand over to the player; loading the start page (attempt 3)"));

    radio.intent.listener_command(radio.app, MediaCommand::Pause);
    radio.media(PlaybackState::Stopped, false);  // the start page, as every attempt leaves it
    radio.send(PlaybackEventKind::StartPageGaveUp);
    radio.after(1h);
    EXPECT_EQ(radio.loads.size(), 3U);
    radio.intent.listener_command(radio.app, MediaCommand::PlayPause);
    EXPECT_EQ(radio.loads.size(), 4U);
    EXPECT_TRUE(radio.warned("the listener asked to play"));
}

TEST(ListenerIntent, AFailingShellLeavesOneWarningAndNoLoop)
{
    Radio radio;
    radio.app.log.failing = {"main.load_start_page"};
    radio.playing();
    radio.silent();
    radio.after(ListenerIntent::Grace);
    EXPECT_TRUE(radio.warned("main.load_start_page failed"));
    radio.after(1h);
    // Still paced: the growing pauses up to the longest, then one attempt per longest pause.
    EXPECT_LE(radio.loads.size(), 7U + 3600U / 120U);

    Radio no_timers;
    no_timers.app.log.failing = {"start_timer"};
    no_timers.playing();
    no_timers.silent();
    EXPECT_TRUE(no_timers.warned("start_timer failed"));
    no_timers.after(1h);
    EXPECT_TRUE(no_timers.loads.empty());
}

}  // namespace
