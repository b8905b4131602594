/* Finds a shown top-level window by its title on an X display: for the small programs that watch
 * or drive the real window from outside it (x11_window.c here, bench/startup/first_paint.c). */
#pragma once
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <string.h>

/* Whether the window's title (_NET_WM_NAME, else WM_NAME) is the one given. */
static inline int x11_has_title(Display* display, Window window, const char* title) {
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

/* The first viewable window with that title below `parent` (0 when there is none); the windows
 * below one that is not viewable are not viewable either, so they are not searched. */
static inline Window x11_find_shown_window(Display* display, Window parent, const char* title) {
    Window root, parent_of, *children = NULL;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &parent_of, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        if (x11_has_title(display, children[i], title)) found = children[i];
        else found = x11_find_shown_window(display, children[i], title);
    }
    if (children) XFree(children);
    return found;
}
