/*
 * Runs handle_media_command against a fake app and reads the outcome from what the fakes record:
 * scripts evaluated in the window, logged calls, exit codes and warnings. The play commands depend
 * on the playback state that the media controls report, while Raise and Quit act without pressing
 * the page's button. Every block starts with a new app, so its log is empty at first; the warnings
 * are shared and have to be cleared by hand.
 */
#include "app/media_controls.hpp"

#include <gtest/gtest.h>

#include "app/tray.hpp"
#include "fake_shell.hpp"

namespace {

using Calls = std::vector<std::string>;
using shell::MediaCommand;
using shell::PlaybackState;

// The desktop's play commands press the page's button only when they ask for another state than
// the page's; the window is left as it is, hidden or not.
TEST(MediaCommand, PressesPlayPauseOnlyWhenTheStateDiffers)
{
    struct Case {
        MediaCommand command;
        PlaybackState state;
        bool presses;
    };
    // All twelve pairs of the four play commands and three states. Stopped counts as not playing:
    // Play presses the button there, while Pause and Stop do nothing.
    const Case cases[] = {
        {MediaCommand::PlayPause, PlaybackState::Playing, true}, {MediaCommand::PlayPause, PlaybackState::Paused, true},
        {MediaCommand::PlayPause, PlaybackState::Stopped, true}, {MediaCommand::Play, PlaybackState::Playing, false},
        {MediaCommand::Play, PlaybackState::Paused, true},       {MediaCommand::Play, PlaybackState::Stopped, true},
        {MediaCommand::Pause, PlaybackState::Playing, true},     {MediaCommand::Pause, PlaybackState::Paused, false},
        {MediaCommand::Pause, PlaybackState::Stopped, false},    {MediaCommand::Stop, PlaybackState::Playing, true},
        {MediaCommand::Stop, PlaybackState::Paused, false},      {MediaCommand::Stop, PlaybackState::Stopped, false},
    };
    for (const auto& c : cases) {
        for (bool visible : {true, false}) {
            fake::App app;
            auto main = app.add_window("main");
            main->visible = main->focused = visible;
            app.media_controls.state = c.state;
            host::handle_media_command(app, c.command);
            const auto scripts = c.presses ? std::vector<std::string>{std::string(host::PlayPauseScript)}
                                           : std::vector<std::string>{};
            EXPECT_EQ(main->scripts, scripts) << int(c.command) << " " << int(c.state);
            // The log is compared whole, so showing or focusing the window would fail here even
            // when the right script ran.
            EXPECT_EQ(app.log.calls, c.presses ? Calls{"main.eval"} : Calls{}) << int(c.command) << " " << int(c.state);
            EXPECT_TRUE(app.exit_codes.empty());
        }
    }
}

TEST(MediaCommand, RaiseShowsTheWindowAndQuitEndsWithZero)
{
    fake::App app;
    auto main = app.add_window("main");
    main->visible = main->focused = false;
    main->minimized = true;
    host::handle_media_command(app, MediaCommand::Raise);
    // The order is part of the check: the window is restored first, then shown, and takes the
    // focus last.
    EXPECT_EQ(app.log.calls, (Calls{"main.unminimize", "main.show", "main.set_focus"}));
    EXPECT_TRUE(main->visible && main->focused && !main->minimized);
    EXPECT_TRUE(main->scripts.empty());

    // Drops the calls made by Raise, so that the next comparison sees Quit alone.
    app.log.calls.clear();
    host::handle_media_command(app, MediaCommand::Quit);
    EXPECT_EQ(app.exit_codes, std::vector<int>{0});
    EXPECT_EQ(app.log.calls, Calls{"post_exit"});
}

// Without the facility the page counts as stopped; without the window nothing is pressed; a failed
// press leaves a warning.
TEST(MediaCommand, MissingPiecesAndFailures)
{
    {
        fake::App app;
        auto main = app.add_window("main");
        app.has_media_controls = false;
        host::handle_media_command(app, MediaCommand::Pause);
        host::handle_media_command(app, MediaCommand::Play);
        // The one script comes from Play: taken as stopped, the page has nothing to pause but can
        // be started.
        EXPECT_EQ(main->scripts.size(), 1u);
    }
    {
        fake::App app;
        // PlayPause would press the button in this state, so the empty log can only be due to the
        // missing window.
        app.media_controls.state = PlaybackState::Paused;
        host::handle_media_command(app, MediaCommand::PlayPause);
        host::handle_media_command(app, MediaCommand::Raise);
        EXPECT_TRUE(app.log.calls.empty());
    }
    {
        fake::App app;
        app.add_window("main");
        // Makes the script call fail, which must end in a warning and not in an exception that
        // leaves the handler.
        app.log.failing.insert("main.eval");
        fake::warnings.clear();
        host::handle_media_command(app, MediaCommand::PlayPause);
        // ASSERT stops the test here when there is no warning, before the next line reads element
        // 0.
        ASSERT_EQ(fake::warnings.size(), 1u);
        EXPECT_NE(fake::warnings[0].find("Play / Pause from the media controls"), std::string::npos)
            << fake::warnings[0];
    }
}

}  // namespace
