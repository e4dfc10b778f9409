/*
 * Talks to the X server over a connection of its own, opened and closed within each call, to list
 * window titles or send a key to a titled window. Both entry points walk the window tree from the
 * root, depth first, while holding a server grab, and read titles through title_of(). Without a
 * display, the list is empty and the key press answers false.
 */
#include "support/x_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <memory>

namespace velmora::gui::testing {
namespace {

std::string title_of(Display* display, Window window) {
    const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so 1024 reads at most 4096 bytes of title. When the property
    // is missing the call still succeeds but leaves data null, and WM_NAME is tried next.
    if (XGetWindowProperty(display, window, net_wm_name, 0, 1024, False, utf8, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
        std::string title(reinterpret_cast<char*>(data), count);
        XFree(data);
        return title;
    }
    char* name = nullptr;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
        std::string title(name);
        XFree(name);
        return title;
    }
    return {};
}

// The first window under `window` titled `title`, or 0.
Window find_titled(Display* display, Window window, std::string_view title) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) {
        return 0;
    }
    Window found = 0;
    // A child's own title is compared before its subtree is searched, and the walk stops at the
    // first match. The window passed in is not compared itself.
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        found = title_of(display, children[i]) == title ? children[i]
                                                        : find_titled(display, children[i], title);
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

// A window that goes away between the lookup and the key is no reason to end the test process,
// which is what Xlib's default error handler would do.
int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

void collect(Display* display, Window window, std::vector<std::string>& titles) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) {
        return;
    }
    for (unsigned int i = 0; i < count; ++i) {
        if (std::string title = title_of(display, children[i]); !title.empty()) {
            titles.push_back(std::move(title));
        }
        // Descends even from an untitled window, since a titled one may sit inside it.
        collect(display, children[i], titles);
    }
    if (children != nullptr) {
        XFree(children);
    }
}

}  // namespace

std::vector<std::string> x_window_titles() {
    std::unique_ptr<Display, decltype(&XCloseDisplay)> display(XOpenDisplay(nullptr),
                                                               &XCloseDisplay);
    std::vector<std::string> titles;
    if (display) {
        // Held for the walk, so that no window the walk found can vanish before its title is
        // read: Xlib's default answer to a request about a window gone is to end the process.
        XGrabServer(display.get());
        collect(display.get(), DefaultRootWindow(display.get()), titles);
        XUngrabServer(display.get());
        XSync(display.get(), False);
    }
    return titles;
}

bool press_key_in_window(std::string_view title, const char* key_name) {
    std::unique_ptr<Display, decltype(&XCloseDisplay)> display(XOpenDisplay(nullptr),
                                                               &XCloseDisplay);
    if (!display) {
        return false;
    }
    XGrabServer(display.get());
    const Window window = find_titled(display.get(), DefaultRootWindow(display.get()), title);
    XUngrabServer(display.get());
    if (window == 0) {
        return false;
    }
    // The handler is process-wide, so it is replaced only around these requests.
    const auto previous = XSetErrorHandler(ignore_x_error);
    // Fake key events go to whichever window has the focus, so the focus is set first.
    XSetInputFocus(display.get(), window, RevertToParent, CurrentTime);
    // A keycode stands for a key without modifiers: "C" gives the same key as "c", and no Shift is
    // pressed.
    const KeyCode code = XKeysymToKeycode(display.get(), XStringToKeysym(key_name));
    XTestFakeKeyEvent(display.get(), code, True, CurrentTime);
    XTestFakeKeyEvent(display.get(), code, False, CurrentTime);
    // Requests are buffered and their errors come back later; the sync collects them while
    // ignore_x_error() is still installed.
    XSync(display.get(), False);
    XSetErrorHandler(previous);
    return true;
}

}  // namespace velmora::gui::testing
