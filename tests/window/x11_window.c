/* x11_window find <title>    prints "<window id> <width> <height>" of the shown top-level
 *                            window with that title; exit code 1 when there is none.
 * x11_window close <title>   asks that window to close, as a window manager's close button does
 *                            (a WM_DELETE_WINDOW client message); exit code 1 when there is none.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int has_title(Display* display, Window window, const char* title) {
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, remaining;
    unsigned char* value = NULL;
    int matches = 0;
    if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count, &remaining,
                           &value) == Success &&
        value) {
        matches = type == utf8 && strcmp((const char*)value, title) == 0;
        XFree(value);
        if (matches) return 1;
    }
    char* name = NULL;
    if (XFetchName(display, window, &name) && name) {
        matches = strcmp(name, title) == 0;
        XFree(name);
    }
    return matches;
}

static Window find_shown_window(Display* display, Window parent, const char* title) {
    Window root, parent_of, *children = NULL;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &parent_of, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            has_title(display, children[i], title))
            found = children[i];
        else found = find_shown_window(display, children[i], title);
    }
    if (children) XFree(children);
    return found;
}

static void send_close(Display* display, Window window) {
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

int main(int argc, char** argv) {
    if (argc != 3 || (strcmp(argv[1], "find") != 0 && strcmp(argv[1], "close") != 0)) {
        fprintf(stderr, "usage: x11_window find|close <title>\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "x11_window: cannot open the display\n");
        return 2;
    }
    Window window = find_shown_window(display, DefaultRootWindow(display), argv[2]);
    if (!window) {
        XCloseDisplay(display);
        return 1;
    }
    if (strcmp(argv[1], "find") == 0) {
        XWindowAttributes attributes;
        XGetWindowAttributes(display, window, &attributes);
        printf("%lu %d %d\n", (unsigned long)window, attributes.width, attributes.height);
    } else {
        send_close(display, window);
    }
    XCloseDisplay(display);
    return 0;
}
