// X11 observations for the benchmark script, with event timestamps on CLOCK_MONOTONIC (the clock
// of Python's time.monotonic()).
//   x_window_probe map WINDOW     prints "ready", then the time of the window's next MapNotify
//                                 (or at once when already viewable), then exits
//   x_window_probe close WINDOW   asks the window manager to close the window (_NET_CLOSE_WINDOW)
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

double monotonic_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

int wait_for_map(Display* display, Window window)
{
    XSelectInput(display, window, StructureNotifyMask);
    XSync(display, False);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) return 2;
    if (attributes.map_state == IsViewable) {
        std::printf("ready\nmapped %.6f already\n", monotonic_seconds());
        return 0;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && event.xmap.window == window) {
            std::printf("mapped %.6f\n", monotonic_seconds());
            return 0;
        }
        if (event.type == DestroyNotify && event.xdestroywindow.window == window) return 3;
    }
}

int close_window(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2;  // a pager's request
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XSync(display, False);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s map|close WINDOW\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    const Window window = std::strtoul(argv[2], nullptr, 0);
    const int code = std::strcmp(argv[1], "close") == 0 ? close_window(display, window) : wait_for_map(display, window);
    std::fflush(stdout);
    XCloseDisplay(display);
    return code;
}
