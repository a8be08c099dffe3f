// X11 observations for the benchmark script, with event timestamps on CLOCK_MONOTONIC (the clock
// of Python's time.monotonic()).
//   x_window_probe map WINDOW     prints "ready", then the time of the window's next MapNotify
//                                 (or at once when already viewable), then exits
//   x_window_probe close WINDOW   asks the window manager to close the window (_NET_CLOSE_WINDOW)
//   x_window_probe paint RRGGBB MIN_PIXELS
//                                 prints "ready", waits for a large top-level window to be mapped,
//                                 then prints the time of the first frame in which at least
//                                 MIN_PIXELS pixels of the window's middle band have that colour
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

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

struct Band {
    int x, y, width, height;
};

// How many pixels of the band are within a small distance of the colour; painting is anti-aliased.
long matching_pixels(Display* display, const Band& band, unsigned long rgb)
{
    XImage* image = XGetImage(display, DefaultRootWindow(display), band.x, band.y, unsigned(band.width),
                              unsigned(band.height), AllPlanes, ZPixmap);
    if (!image) return 0;
    const int r = int(rgb >> 16 & 0xff), g = int(rgb >> 8 & 0xff), b = int(rgb & 0xff);
    long count = 0;
    const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
    for (int y = 0; y < band.height; ++y)
        for (int x = 0; x < band.width; ++x) {
            const unsigned long p =
                direct ? reinterpret_cast<const unsigned*>(image->data + y * image->bytes_per_line)[x]
                       : XGetPixel(image, x, y);
            const int dr = int(p >> 16 & 0xff) - r, dg = int(p >> 8 & 0xff) - g, db = int(p & 0xff) - b;
            if (dr * dr + dg * dg + db * db < 24 * 24) ++count;
        }
    XDestroyImage(image);
    return count;
}

// A band 160 pixels wide down the window's middle: where the start page's logo is, and little else.
// The band keeps each grab small, so polling costs the program under test little.
int wait_for_paint(Display* display, unsigned long rgb, long minimum)
{
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);
    std::vector<Band> bands;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify || event.xmap.event != root) continue;
            XWindowAttributes a{};
            // Window-manager frames and the client windows themselves; tray icons and menus are small.
            if (XGetWindowAttributes(display, event.xmap.window, &a) && a.width >= 400 && a.height >= 300)
                bands.push_back({a.x + a.width / 2 - 80, a.y, 160, a.height});
        }
        for (const Band& band : bands)
            if (matching_pixels(display, band, rgb) >= minimum) {
                std::printf("painted %.6f\n", monotonic_seconds());
                return 0;
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(bands.empty() ? 1 : 5));
    }
    return 3;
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
    if (argc != 3 && !(argc == 4 && std::strcmp(argv[1], "paint") == 0)) {
        std::fprintf(stderr, "usage: %s map|close WINDOW | paint RRGGBB MIN_PIXELS\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    if (std::strcmp(argv[1], "paint") == 0) {
        const int code = wait_for_paint(display, std::strtoul(argv[2], nullptr, 16), std::strtol(argv[3], nullptr, 10));
        std::fflush(stdout);
        XCloseDisplay(display);
        return code;
    }
    const Window window = std::strtoul(argv[2], nullptr, 0);
    const int code = std::strcmp(argv[1], "close") == 0 ? close_window(display, window) : wait_for_map(display, window);
    std::fflush(stdout);
    XCloseDisplay(display);
    return code;
}
