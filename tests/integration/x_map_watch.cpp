// Watches, from outside, every top-level window that is asked onto the screen or put there, and
// prints one line for each with the process the window names (_NET_WM_PID, 0 when it names none):
//   ready
//   asked WINDOW PID     a client's request to map the window (X_MapWindow, seen through RECORD)
//   mapped WINDOW PID    the window on screen: framed by the window manager, or mapped on the root
// A request is seen even when the window manager never gets to act on it (the client withdrew the
// window at once); a map is seen however soon it is undone. Both are events, not polls.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <poll.h>

#include <cstdio>
#include <cstring>

namespace {

Display* control = nullptr;  // properties and the root's events; the recorded requests come on another
Atom pid_atom = None;

// The window may be gone by the time its event is read; that is no reason to stop watching.
int ignore_error(Display*, XErrorEvent*)
{
    return 0;
}

unsigned long pid_of(Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long pid = 0;
    if (XGetWindowProperty(control, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        if (type == XA_CARDINAL && format == 32 && count == 1) pid = *reinterpret_cast<unsigned long*>(data);
        XFree(data);
    }
    return pid;
}

void report(const char* what, Window window)
{
    std::printf("%s %lu %lu\n", what, window, pid_of(window));
    std::fflush(stdout);
}

void on_recorded(XPointer, XRecordInterceptData* data)
{
    if (data->category == XRecordStartOfData) {
        std::printf("ready\n");
        std::fflush(stdout);
    } else if (data->category == XRecordFromClient && data->data_len * 4 >= sizeof(xResourceReq)) {
        xResourceReq request;
        std::memcpy(&request, data->data, sizeof request);
        if (request.reqType == X_MapWindow) report("asked", request.id);
    }
    XRecordFreeData(data);
}

void on_root_event(const XEvent& event, Window root)
{
    // Out of the root into a frame: a window manager takes a window it was asked to map (one it lets
    // go of comes back to the root instead).
    if (event.type == ReparentNotify && event.xreparent.event == root && event.xreparent.parent != root)
        report("mapped", event.xreparent.window);
    else if (event.type == MapNotify && event.xmap.event == root)
        report("mapped", event.xmap.window);
}

}  // namespace

int main()
{
    control = XOpenDisplay(nullptr);
    Display* recorded = XOpenDisplay(nullptr);
    int major = 0, minor = 0;
    if (!control || !recorded || !XRecordQueryVersion(control, &major, &minor)) {
        std::fprintf(stderr, "x_map_watch: no display, or it has no RECORD extension\n");
        return 2;
    }
    XSetErrorHandler(ignore_error);
    pid_atom = XInternAtom(control, "_NET_WM_PID", False);
    const Window root = DefaultRootWindow(control);
    XSelectInput(control, root, SubstructureNotifyMask);

    XRecordRange* range = XRecordAllocRange();
    range->core_requests.first = range->core_requests.last = X_MapWindow;
    XRecordClientSpec clients = XRecordAllClients;
    XRecordContext context = XRecordCreateContext(control, 0, &clients, 1, &range, 1);
    XSync(control, False);
    // "ready" comes with the start of the recorded data.
    if (!context || !XRecordEnableContextAsync(recorded, context, on_recorded, nullptr)) {
        std::fprintf(stderr, "x_map_watch: cannot record the clients' requests\n");
        return 2;
    }
    pollfd fds[] = {{ConnectionNumber(control), POLLIN, 0}, {ConnectionNumber(recorded), POLLIN, 0}};
    for (;;) {
        XRecordProcessReplies(recorded);
        while (XPending(control)) {
            XEvent event;
            XNextEvent(control, &event);
            on_root_event(event, root);
        }
        if (poll(fds, 2, -1) < 0) return 1;
    }
}
