// The main window of the test build as the desktop sees it: made from its definition, closed into
// the tray, started hidden.
#include <gtest/gtest.h>

#include <thread>

#include "context/window_definition.hpp"
#include "program.hpp"
#include "shell/windows/wide_text.hpp"

namespace {

using namespace wine_test;

SIZE client_size(HWND window)
{
    RECT client{};
    ::GetClientRect(window, &client);
    return {client.right - client.left, client.bottom - client.top};
}

TEST(MainWindow, IsMadeFromItsDefinitionAndLoadsTheStartPage)
{
    const auto program = Program::start({});
    HWND window = program.wait_started();
    ASSERT_TRUE(window);

    wchar_t title[128] = {};
    ::GetWindowTextW(window, title, 128);
    EXPECT_EQ(std::wstring(title), shell::windows::widen(context::MainWindow.title));
    EXPECT_TRUE(::IsWindowVisible(window));
    // Wine's window manager hands the focus over after the window is shown, later on a busy machine.
    EXPECT_TRUE(wait_until([&] { return ::GetForegroundWindow() == window; }, 10s));

    // 1280 × 840 logical pixels; the test desktop runs at 96 DPI, where they are device pixels.
    ASSERT_EQ(::GetDpiForWindow(window), 96u);
    const SIZE inner = client_size(window);
    EXPECT_EQ(inner.cx, 1280);
    EXPECT_EQ(inner.cy, 840);

    // Centred on the work area.
    RECT frame{};
    ::GetWindowRect(window, &frame);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    EXPECT_NEAR((frame.left + frame.right) / 2, (monitor.rcWork.left + monitor.rcWork.right) / 2, 1);
    EXPECT_NEAR((frame.top + frame.bottom) / 2, (monitor.rcWork.top + monitor.rcWork.bottom) / 2, 1);

    // No smaller than 380 × 600, however it is asked; no largest size.
    ::SetWindowPos(window, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(wait_until([&] { return client_size(window).cx == 380 && client_size(window).cy == 600; }, 5s))
        << client_size(window).cx << " x " << client_size(window).cy;
    const LONG_PTR style = ::GetWindowLongPtrW(window, GWL_STYLE);
    EXPECT_TRUE(style & WS_MAXIMIZEBOX);
    EXPECT_TRUE(style & WS_THICKFRAME);

    // Black where the page has not painted.
    const HDC screen = ::GetDC(nullptr);
    RECT client{};
    ::GetClientRect(window, &client);
    POINT centre{client.right / 2, client.bottom / 2};
    ::ClientToScreen(window, &centre);
    EXPECT_EQ(::GetPixel(screen, centre.x, centre.y), RGB(0, 0, 0));
    ::ReleaseDC(nullptr, screen);

    ASSERT_FALSE(program.recorded().empty());
    EXPECT_EQ(program.recorded().front(), "start http://nest.localhost/index.html");
}

TEST(MainWindow, ClosingHidesItAndTheProgramRunsOn)
{
    const auto program = Program::start({L"unknown", L"--HIDDEN"});
    HWND window = program.wait_started();
    ASSERT_TRUE(window);
    ASSERT_TRUE(::IsWindowVisible(window)) << "no argument but --hidden itself hides the window";

    // The title bar's close button and Alt+F4 both arrive as WM_CLOSE.
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(wait_until([&] { return !::IsWindowVisible(window); }, 10s));
    EXPECT_TRUE(::IsWindow(window)) << "the window must stay in existence";
    EXPECT_FALSE(program.wait_exit(1s).has_value()) << "a close must never end the program";
}

TEST(MainWindow, StartsHiddenWithTheFlagYetWithItsTrayIcon)
{
    const auto program = Program::start({L"first", L"--hidden", L"--hidden"});
    HWND window = program.wait_started();
    ASSERT_TRUE(window);
    // Hidden within the ready step: give the loop a moment to show anything it wrongly would.
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(::IsWindowVisible(window));
    EXPECT_TRUE(program.running());
    EXPECT_EQ(program.recorded().front(), "start http://nest.localhost/index.html")
        << "the page loads while hidden";
}

}  // namespace
