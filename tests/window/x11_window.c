/* x11_window find <title>    prints "<window id> <width> <height>" of the shown top-level
 *                            window with that title; exit code 1 when there is none.
 * x11_window close <title>   asks that window to close, as a window manager's close button does
 *                            (a WM_DELETE_WINDOW client message); exit code 1 when there is none.
 */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "x11_find_window.h"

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
    Window window = x11_find_shown_window(display, DefaultRootWindow(display), argv[2]);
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
