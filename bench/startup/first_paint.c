/* first_paint TITLE PROGRAM [ARGUMENTS...]
 *
 * Starts the program on the X display of DISPLAY and watches the screen the way a user does:
 * how long until a top-level window with that title is shown, until it shows any content (more
 * than a blank colour), and until the page is painted (its pixels within a few percent of how the
 * window finally settles: the view's heading, controls and texts drawn). Prints one line:
 *   window <ms> first_content <ms> painted <ms>
 * and ends the program. Exit code 1 when no window appeared or nothing was painted in 60 s.
 *
 * The watcher must not take the CPU it measures: a whole-window XGetImage every few milliseconds
 * moved about 3 MB through the X socket per look and took a third of the CPU of a start-up. Each
 * look is therefore one copy into memory shared with the X server (MIT-SHM), every 10 ms; a
 * server without the extension falls back to XGetImage.
 */
#define _DEFAULT_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "x11_find_window.h"

enum { GRID = 8, MAX_SAMPLES = 8192, TOLERANCE = 24, PERIOD_US = 10000 };

static double now_ms(void) {
    struct timespec clock;
    clock_gettime(CLOCK_MONOTONIC, &clock);
    return clock.tv_sec * 1000.0 + clock.tv_nsec / 1e6;
}

struct Sample {
    double at;
    uint32_t* pixels;
};

static int ignore_errors(Display* display, XErrorEvent* error) {
    (void)display;
    (void)error;
    return 0;
}

/* An image of the window's size in memory shared with the X server; rebuilt when the size changes. */
struct SharedImage {
    XImage* image;
    XShmSegmentInfo segment;
};

static void drop_shared(Display* display, struct SharedImage* shared) {
    if (!shared->image) return;
    XShmDetach(display, &shared->segment);
    XDestroyImage(shared->image);
    shmdt(shared->segment.shmaddr);
    shared->image = NULL;
}

static XImage* shared_image(Display* display, struct SharedImage* shared, int width, int height) {
    if (shared->image && shared->image->width == width && shared->image->height == height) return shared->image;
    drop_shared(display, shared);
    XImage* image = XShmCreateImage(display, DefaultVisual(display, DefaultScreen(display)),
                                    (unsigned)DefaultDepth(display, DefaultScreen(display)), ZPixmap, NULL,
                                    &shared->segment, (unsigned)width, (unsigned)height);
    if (!image) return NULL;
    shared->segment.shmid = shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * (size_t)height, IPC_CREAT | 0600);
    if (shared->segment.shmid < 0) {
        XDestroyImage(image);
        return NULL;
    }
    shared->segment.shmaddr = image->data = shmat(shared->segment.shmid, NULL, 0);
    /* Marked for removal now, so it goes when both sides detach, however this program ends. */
    shmctl(shared->segment.shmid, IPC_RMID, NULL);
    shared->segment.readOnly = False;
    if (shared->segment.shmaddr == (char*)-1 || !XShmAttach(display, &shared->segment)) {
        if (shared->segment.shmaddr != (char*)-1) shmdt(shared->segment.shmaddr);
        image->data = NULL;
        XDestroyImage(image);
        return NULL;
    }
    shared->image = image;
    return image;
}

/* Every GRID-th pixel of the window, or NULL while it cannot be read. */
static uint32_t* grab(Display* display, Window window, struct SharedImage* shared, int* count) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return NULL;
    XImage* image = shared ? shared_image(display, shared, attributes.width, attributes.height) : NULL;
    int owned = 0;
    if (image) {
        if (!XShmGetImage(display, window, image, 0, 0, AllPlanes)) return NULL;
    } else {
        image = XGetImage(display, window, 0, 0, (unsigned)attributes.width, (unsigned)attributes.height, AllPlanes,
                          ZPixmap);
        if (!image) return NULL;
        owned = 1;
    }
    int columns = attributes.width / GRID, rows = attributes.height / GRID;
    uint32_t* pixels = malloc(sizeof(uint32_t) * (size_t)(columns * rows));
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) pixels[y * columns + x] = (uint32_t)XGetPixel(image, x * GRID, y * GRID);
    if (owned) XDestroyImage(image);
    *count = columns * rows;
    return pixels;
}

static int distinct_colours(const uint32_t* pixels, int count) {
    uint32_t seen[16];
    int found = 0;
    for (int i = 0; i < count && found < 16; ++i) {
        int known = 0;
        for (int j = 0; j < found; ++j) known |= seen[j] == pixels[i];
        if (!known) seen[found++] = pixels[i];
    }
    return found;
}

static int channel_far(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8) {
        int d = (int)((a >> shift) & 255) - (int)((b >> shift) & 255);
        if (d > TOLERANCE || d < -TOLERANCE) return 1;
    }
    return 0;
}

static double differing_share(const uint32_t* a, const uint32_t* b, int count) {
    int differ = 0;
    for (int i = 0; i < count; ++i) differ += channel_far(a[i], b[i]);
    return (double)differ / count;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: first_paint TITLE PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "first_paint: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(ignore_errors);
    static struct SharedImage shared_storage;
    struct SharedImage* shared = XShmQueryExtension(display) ? &shared_storage : NULL;
    const double start = now_ms();
    pid_t child = fork();
    if (child == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    Window window = 0;
    double window_at = -1, content_at = -1;
    static struct Sample samples[MAX_SAMPLES];
    int sample_count = 0, pixel_count = 0;
    double stable_since = -1;
    while (now_ms() - start < 60000) {
        if (waitpid(child, NULL, WNOHANG) == child) break;
        if (!window) {
            window = x11_find_shown_window(display, DefaultRootWindow(display), argv[1]);
            if (window) window_at = now_ms() - start;
        }
        if (window && sample_count < MAX_SAMPLES) {
            int count = 0;
            uint32_t* pixels = grab(display, window, shared, &count);
            if (pixels && (sample_count == 0 || count == pixel_count)) {
                pixel_count = count;
                double at = now_ms() - start;
                if (content_at < 0 && distinct_colours(pixels, count) > 2) content_at = at;
                if (sample_count > 0 && differing_share(samples[sample_count - 1].pixels, pixels, count) < 0.002) {
                    if (stable_since < 0) stable_since = at;
                } else {
                    stable_since = -1;
                }
                samples[sample_count++] = (struct Sample){at, pixels};
                /* Settled: content shown and nothing changed for two seconds. */
                if (content_at >= 0 && stable_since >= 0 && at - stable_since > 2000) break;
            } else {
                free(pixels);
            }
        }
        usleep(PERIOD_US);
    }
    kill(child, SIGTERM);
    waitpid(child, NULL, 0);
    if (window_at < 0 || content_at < 0 || sample_count == 0) {
        fprintf(stderr, "first_paint: %s\n", window_at < 0 ? "no window appeared" : "nothing was painted");
        return 1;
    }
    /* Painted: the first moment from which the window stays within 3% of how it settled. */
    const uint32_t* settled = samples[sample_count - 1].pixels;
    double painted_at = samples[sample_count - 1].at;
    for (int i = sample_count - 1; i >= 0; --i) {
        if (differing_share(samples[i].pixels, settled, pixel_count) > 0.03) break;
        painted_at = samples[i].at;
    }
    printf("window %.0f first_content %.0f painted %.0f\n", window_at, content_at, painted_at);
    return 0;
}
