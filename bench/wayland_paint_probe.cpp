// Wayland observation for the benchmark script: the compositor's own frames, read back through
// wlroots' screen-copy protocol, with timestamps on CLOCK_MONOTONIC (the clock of Python's
// time.monotonic()).
//   wayland_paint_probe RRGGBB MIN_PIXELS
//       prints "ready" once its first copy waits on the output, then, for the first frame in which
//       at least MIN_PIXELS pixels of the output's middle band have that colour,
//       "painted SECONDS presented|received frames N gap_ms MEDIAN blind_ms MAX", then exits.
// Each copy waits for the next frame that changed the output, so every frame the compositor shows
// is looked at, unless it came while the probe was between two copies: then the next one is.
// gap_ms: the median interval between the frames it read; blind_ms: the longest time from a frame's
// arrival to the compositor's answer to the next copy request, which bounds that window.
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "presentation-time-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace {

// A band this wide down the middle of the output: where a centred window shows the start page's
// logo, as bench/x_window_probe looks at the window's middle. A small band keeps each copy cheap
// for the compositor, which makes it between two frames.
constexpr int BandWidth = 160;
constexpr auto Patience = std::chrono::seconds(90);

double monotonic_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct Globals {
    wl_shm* shm = nullptr;
    wl_output* output = nullptr;
    zwlr_screencopy_manager_v1* screencopy = nullptr;
    wp_presentation* presentation = nullptr;
    int width = 0, height = 0;
    clockid_t presentation_clock = -1;
};

void on_mode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t)
{
    auto* globals = static_cast<Globals*>(data);
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        globals->width = width;
        globals->height = height;
    }
}

const wl_output_listener OutputListener = {
    [](void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*, int32_t) {},
    on_mode,
    [](void*, wl_output*) {},
    [](void*, wl_output*, int32_t) {},
    [](void*, wl_output*, const char*) {},
    [](void*, wl_output*, const char*) {},
};

const wp_presentation_listener PresentationListener = {
    [](void* data, wp_presentation*, uint32_t clock) {
        static_cast<Globals*>(data)->presentation_clock = clockid_t(clock);
    },
};

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    auto* globals = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        globals->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, wl_output_interface.name) == 0 && !globals->output) {
        globals->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2));
        wl_output_add_listener(globals->output, &OutputListener, globals);
    } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0 && version >= 2) {
        globals->screencopy = static_cast<zwlr_screencopy_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, 2));
    } else if (std::strcmp(interface, wp_presentation_interface.name) == 0) {
        globals->presentation =
            static_cast<wp_presentation*>(wl_registry_bind(registry, name, &wp_presentation_interface, 1));
        wp_presentation_add_listener(globals->presentation, &PresentationListener, globals);
    }
}

const wl_registry_listener RegistryListener = {on_global, [](void*, wl_registry*, uint32_t) {}};

// One shared-memory buffer the compositor copies frames into, reused while the size stays.
class ShmBuffer {
public:
    ShmBuffer(wl_shm* shm, uint32_t format, int width, int height, int stride)
        : format_(format), width_(width), height_(height), stride_(stride), size_(size_t(stride) * size_t(height))
    {
        fd_ = memfd_create("wayland-paint-probe", MFD_CLOEXEC);
        if (fd_ < 0 || ftruncate(fd_, off_t(size_)) != 0) return;
        void* mapped = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        if (mapped == MAP_FAILED) return;
        data_ = static_cast<const unsigned char*>(mapped);
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd_, int32_t(size_));
        buffer_ = wl_shm_pool_create_buffer(pool, 0, width, height, stride, format);
        wl_shm_pool_destroy(pool);  // the buffer keeps the memory
    }
    ~ShmBuffer()
    {
        if (buffer_) wl_buffer_destroy(buffer_);
        if (data_) munmap(const_cast<unsigned char*>(data_), size_);
        if (fd_ >= 0) close(fd_);
    }
    ShmBuffer(const ShmBuffer&) = delete;
    ShmBuffer& operator=(const ShmBuffer&) = delete;

    bool fits(uint32_t format, int width, int height, int stride) const
    {
        return buffer_ && format == format_ && width == width_ && height == height_ && stride == stride_;
    }
    wl_buffer* buffer() const { return buffer_; }

    // How many pixels are within a small distance of the colour; painting is anti-aliased.
    long matching_pixels(unsigned long rgb) const
    {
        // 32-bit pixels in memory order B G R A, or R G B A for the *BGR formats.
        const bool rgb_first = format_ == WL_SHM_FORMAT_ABGR8888 || format_ == WL_SHM_FORMAT_XBGR8888;
        const int r = int(rgb >> 16 & 0xff), g = int(rgb >> 8 & 0xff), b = int(rgb & 0xff);
        long count = 0;
        for (int y = 0; y < height_; ++y) {
            const unsigned char* row = data_ + size_t(y) * size_t(stride_);
            for (int x = 0; x < width_; ++x) {
                const unsigned char* p = row + 4 * x;
                const int pr = rgb_first ? p[0] : p[2], pb = rgb_first ? p[2] : p[0];
                const int dr = pr - r, dg = p[1] - g, db = pb - b;
                if (dr * dr + dg * dg + db * db < 24 * 24) ++count;
            }
        }
        return count;
    }

private:
    uint32_t format_;
    int width_, height_, stride_;
    size_t size_;
    int fd_ = -1;
    const unsigned char* data_ = nullptr;
    wl_buffer* buffer_ = nullptr;
};

struct Capture {
    bool described = false, done = false, failed = false;
    uint32_t format = 0, width = 0, height = 0, stride = 0;
    double presented = 0, received = 0, described_at = 0;
};

const zwlr_screencopy_frame_v1_listener FrameListener = {
    [](void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width, uint32_t height, uint32_t stride) {
        auto* c = static_cast<Capture*>(data);
        *c = {true, false, false, format, width, height, stride, 0, 0, monotonic_seconds()};
    },
    [](void*, zwlr_screencopy_frame_v1*, uint32_t) {},
    [](void* data, zwlr_screencopy_frame_v1*, uint32_t sec_hi, uint32_t sec_lo, uint32_t nsec) {
        auto* c = static_cast<Capture*>(data);
        c->received = monotonic_seconds();
        c->presented = double((uint64_t(sec_hi) << 32) | sec_lo) + double(nsec) / 1e9;
        c->done = true;
    },
    [](void* data, zwlr_screencopy_frame_v1*) { static_cast<Capture*>(data)->failed = true; },
    [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {},
};

// Dispatches the display's events until `done()` holds; false on the deadline or a broken connection.
template <typename Done>
bool dispatch_until(wl_display* display, Done done, std::chrono::steady_clock::time_point deadline)
{
    while (!done()) {
        while (wl_display_prepare_read(display) != 0)
            if (wl_display_dispatch_pending(display) < 0) return false;
        wl_display_flush(display);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fd{wl_display_get_fd(display), POLLIN, 0};
        const int polled = left.count() > 0 ? poll(&fd, 1, int(left.count())) : 0;
        if (polled <= 0) {
            wl_display_cancel_read(display);
            if (polled < 0 && errno == EINTR) continue;
            return false;
        }
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) return false;
    }
    return true;
}

struct FrameDeleter {
    void operator()(zwlr_screencopy_frame_v1* frame) const { zwlr_screencopy_frame_v1_destroy(frame); }
};
using FramePtr = std::unique_ptr<zwlr_screencopy_frame_v1, FrameDeleter>;

struct DisplayDeleter {
    void operator()(wl_display* display) const { wl_display_disconnect(display); }
};

int watch(wl_display* display, const Globals& globals, unsigned long rgb, long minimum)
{
    const auto deadline = std::chrono::steady_clock::now() + Patience;
    const int band_x = std::max(0, globals.width / 2 - BandWidth / 2);
    std::unique_ptr<ShmBuffer> buffer;
    std::vector<double> frames;
    double last_arrival = 0, blind = 0;
    // The compositor's timestamps when they are on our clock, else the time each copy arrived.
    const bool presented = globals.presentation_clock == CLOCK_MONOTONIC;
    for (bool announced = false;;) {
        Capture capture;
        FramePtr frame(zwlr_screencopy_manager_v1_capture_output_region(
            globals.screencopy, 0, globals.output, band_x, 0, std::min(BandWidth, globals.width), globals.height));
        zwlr_screencopy_frame_v1_add_listener(frame.get(), &FrameListener, &capture);
        if (!dispatch_until(display, [&] { return capture.described || capture.failed; }, deadline)) return 3;
        if (capture.failed) return 4;
        if (last_arrival > 0) blind = std::max(blind, capture.described_at - last_arrival);
        if (!buffer || !buffer->fits(capture.format, int(capture.width), int(capture.height), int(capture.stride))) {
            buffer = std::make_unique<ShmBuffer>(globals.shm, capture.format, int(capture.width), int(capture.height),
                                                 int(capture.stride));
            if (!buffer->buffer()) return 4;
        }
        zwlr_screencopy_frame_v1_copy_with_damage(frame.get(), buffer->buffer());
        if (!announced) {
            wl_display_flush(display);
            std::printf("ready\n");
            std::fflush(stdout);
            announced = true;
        }
        if (!dispatch_until(display, [&] { return capture.done || capture.failed; }, deadline)) return 3;
        if (capture.failed) return 4;
        const double when = presented ? capture.presented : capture.received;
        frames.push_back(when);
        last_arrival = capture.received;
        if (buffer->matching_pixels(rgb) >= minimum) {
            std::vector<double> gaps;
            for (size_t i = 1; i < frames.size(); ++i) gaps.push_back(frames[i] - frames[i - 1]);
            std::sort(gaps.begin(), gaps.end());
            std::printf("painted %.6f %s frames %zu gap_ms %.1f blind_ms %.2f\n", when,
                        presented ? "presented" : "received", frames.size(),
                        gaps.empty() ? 0.0 : gaps[gaps.size() / 2] * 1000, blind * 1000);
            return 0;
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s RRGGBB MIN_PIXELS\n", argv[0]);
        return 2;
    }
    std::unique_ptr<wl_display, DisplayDeleter> display(wl_display_connect(nullptr));
    if (!display) {
        std::fprintf(stderr, "cannot connect to the Wayland display\n");
        return 2;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display.get());
    wl_registry_add_listener(registry, &RegistryListener, &globals);
    // The globals, then what they announce on binding: the output's mode, the presentation clock.
    wl_display_roundtrip(display.get());
    wl_display_roundtrip(display.get());
    if (!globals.shm || !globals.output || !globals.screencopy || globals.width <= 0) {
        std::fprintf(stderr, "the compositor offers no output, shared memory or screen copy (version 2)\n");
        return 2;
    }
    const int code =
        watch(display.get(), globals, std::strtoul(argv[1], nullptr, 16), std::strtol(argv[2], nullptr, 10));
    if (code == 4) std::fprintf(stderr, "the compositor could not copy a frame\n");
    std::fflush(stdout);
    return code;
}
