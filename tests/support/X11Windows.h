#pragma once
// What a window manager and a screenshot tool do, done with Xlib so the tests
// need no helper program: find a process's shown top-level windows, ask one
// to close (WM_DELETE_WINDOW) and read its pixels.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

// Xlib's "Status" macro would rename the product's Status type in every
// header included after this one.
#ifdef Status
#undef Status
#endif

namespace corvane::test {

class X11Session {
public:
    X11Session() : display_(XOpenDisplay(nullptr)) {
        // A window that went away between two calls is not a reason to exit.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~X11Session() {
        if (display_) XCloseDisplay(display_);
    }
    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    bool ok() const { return display_ != nullptr; }

    // Shown top-level windows whose _NET_WM_PID is `pid`, from the bottom of
    // the stack up (the order the display keeps them in). Under a
    // reparenting window manager a window lies inside the frame drawn for it.
    std::vector<Window> WindowsOf(pid_t pid) {
        std::vector<Window> out;
        if (!display_) return out;
        XSync(display_, False);
        CollectWindowsOf(DefaultRootWindow(display_), pid, 2, out);
        return out;
    }

    // Menus, tooltips and other pop-ups: windows no window manager would frame.
    bool IsPopup(Window window) {
        XWindowAttributes attributes;
        return XGetWindowAttributes(display_, window, &attributes) && attributes.override_redirect;
    }

    // A shown menu (popup or drop-down), by the type its toolkit gives it;
    // tooltips and other pop-ups are not.
    bool IsMenu(Window window) {
        return HasType(window, {"_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"});
    }

    // A shown tooltip, by the type its toolkit gives it.
    bool IsTooltip(Window window) { return HasType(window, {"_NET_WM_WINDOW_TYPE_TOOLTIP"}); }

    // The window's size; false when it is gone.
    bool SizeOf(Window window, int* width, int* height) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display_, window, &attributes)) return false;
        *width = attributes.width;
        *height = attributes.height;
        return true;
    }

    struct Box {
        int x = 0, y = 0, width = 0, height = 0;
        bool Contains(const Box& o) const {
            return o.x >= x && o.y >= y && o.x + o.width <= x + width && o.y + o.height <= y + height;
        }
    };

    // Where the window lies on the screen with what the window manager drew
    // around it: the root's child that holds it (its frame, once a
    // reparenting window manager has taken it), borders included.
    std::optional<Box> FrameOf(Window window) {
        XSync(display_, False);
        Window top = window;
        for (;;) {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(display_, top, &root, &parent, &children, &count)) return std::nullopt;
            if (children) XFree(children);
            if (parent == root || parent == 0) break;
            top = parent;
        }
        XWindowAttributes a;
        if (!XGetWindowAttributes(display_, top, &a)) return std::nullopt;
        return Box{a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
    }

    // The work area the window manager announces (_NET_WORKAREA's first
    // desktop); none before one has.
    std::optional<Box> WorkArea() {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<Box> area;
        if (XGetWindowProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_WORKAREA", False), 0,
                               4, False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
            data && items == 4 && format == 32) {
            const auto* v = reinterpret_cast<unsigned long*>(data);
            area = Box{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3])};
        }
        if (data) XFree(data);
        return area;
    }

    std::string TitleOf(Window window) {
        char* name = nullptr;
        std::string title;
        if (XFetchName(display_, window, &name) && name) title = name;
        if (name) XFree(name);
        return title;
    }

    // The window manager's close request.
    void AskToClose(Window window) {
        SendClientMessage(window, window, "WM_PROTOCOLS",
                          static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False)), CurrentTime, NoEventMask);
    }

    // The close a user asks of the window manager (its title bar's close
    // button): the manager sends the window its close request in turn. The
    // 2 says the user's own tool asked.
    void AskWindowManagerToClose(Window window) {
        SendClientMessage(DefaultRootWindow(display_), window, "_NET_CLOSE_WINDOW", CurrentTime, 2,
                          SubstructureRedirectMask | SubstructureNotifyMask);
    }

    // Asks the window manager to maximize the window or restore it, as its
    // title bar's button or a pager does.
    void SetMaximized(Window window, bool maximized) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "_NET_WM_STATE", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = maximized ? 1 : 0;  // add, remove
        event.xclient.data.l[1] = static_cast<long>(XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_VERT", False));
        event.xclient.data.l[2] = static_cast<long>(XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
        event.xclient.data.l[3] = 1;  // asked by a user's tool
        XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
        XFlush(display_);
    }

    // Whether the window manager has the window maximized both ways.
    bool IsMaximized(Window window) {
        XSync(display_, False);
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        int found = 0;
        if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM,
                               &type, &format, &items, &after, &data) == Success &&
            data && format == 32) {
            const Atom vert = XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_VERT", False);
            const Atom horz = XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
            const auto* atoms = reinterpret_cast<const Atom*>(data);
            for (unsigned long i = 0; i < items; ++i) found += atoms[i] == vert || atoms[i] == horz;
        }
        if (data) XFree(data);
        return found == 2;
    }

    // The window's pixels as 0xRRGGBB values, row by row, as the screen
    // shows them; empty when it cannot be read.
    std::vector<uint32_t> Pixels(Window window, int* width = nullptr, int* height = nullptr) {
        std::vector<uint32_t> out;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display_, window, &attributes) || attributes.width <= 0) return out;
        XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (!image) return out;
        out.reserve(static_cast<size_t>(attributes.width) * static_cast<size_t>(attributes.height));
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x) out.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
        XDestroyImage(image);
        if (width) *width = attributes.width;
        if (height) *height = attributes.height;
        return out;
    }

private:
    // Whether the window's _NET_WM_WINDOW_TYPE names one of `names`.
    bool HasType(Window window, std::initializer_list<const char*> names) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        bool found = false;
        if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False), 0, 8, False,
                               XA_ATOM, &type, &format, &items, &after, &data) == Success &&
            data && format == 32) {
            const Atom* atoms = reinterpret_cast<const Atom*>(data);
            for (const char* name : names) {
                const Atom wanted = XInternAtom(display_, name, False);
                for (unsigned long i = 0; i < items && !found; ++i) found = atoms[i] == wanted;
            }
        }
        if (data) XFree(data);
        return found;
    }

    void SendClientMessage(Window to, Window about, const char* type, long first, long second, long mask) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = about;
        event.xclient.message_type = XInternAtom(display_, type, False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = first;
        event.xclient.data.l[1] = second;
        XSendEvent(display_, to, False, mask, &event);
        XFlush(display_);
    }
    void CollectWindowsOf(Window under, pid_t pid, int depth, std::vector<Window>& out) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, under, &root, &parent, &children, &count)) return;
        const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", False);
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display_, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                   &after, &data) == Success &&
                data && items == 1 && format == 32) {
                if (static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) out.push_back(children[i]);
            } else if (depth > 1) {
                CollectWindowsOf(children[i], pid, depth - 1, out);
            }
            if (data) XFree(data);
        }
        if (children) XFree(children);
    }

    Display* display_;
};

}  // namespace corvane::test

// Fails a test whose display was made for it (run-under-xvfb says so) when
// `session` could not open it; skips where the machine has no display.
#define CORVANE_REQUIRE_X11(session)                                                     \
    do {                                                                                 \
        if (!(session).ok()) {                                                           \
            const char* promised = std::getenv("CORVANE_DISPLAY_PROMISED");              \
            if (promised && std::string(promised) == "1") {                              \
                GTEST_FAIL() << "the display made for the test did not open";            \
            }                                                                            \
            GTEST_SKIP() << "no X display";                                              \
        }                                                                                \
    } while (false)
