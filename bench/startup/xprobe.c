/* The start-up benchmark's eyes and hands on the X display (Xvfb), the same for both programs:
 *   xprobe watch X Y W H PERIOD_MS   every PERIOD_MS, hash the screen's pixels in that rectangle and
 *                                    print "<epoch ms> <hash>" whenever the hash changes; stops at
 *                                    end of input
 *   xprobe click X Y                 a real primary-button click at X,Y (XTEST)
 *   xprobe shot X Y W H FILE.ppm     the rectangle as a PPM picture
 * Built by the benchmark with: cc -O2 -o xprobe xprobe.c -lX11 -lXtst */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static long long now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static uint64_t hash_image(XImage *image, int w, int h) {
  uint64_t hash = 1469598103934665603ull;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      hash ^= XGetPixel(image, x, y) & 0xffffff;
      hash *= 1099511628211ull;
    }
  return hash;
}

static int watch(Display *dpy, int x, int y, int w, int h, int period) {
  Window root = DefaultRootWindow(dpy);
  uint64_t last = 0;
  struct pollfd in = {.fd = 0, .events = POLLIN};
  for (;;) {
    XImage *image = XGetImage(dpy, root, x, y, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
    if (image) {
      uint64_t hash = hash_image(image, w, h);
      XDestroyImage(image);
      if (hash != last) {
        printf("%lld %016llx\n", now_ms(), (unsigned long long)hash);
        fflush(stdout);
        last = hash;
      }
    }
    if (poll(&in, 1, period) > 0) {
      char buffer[64];
      if (read(0, buffer, sizeof buffer) <= 0) return 0;
    }
  }
}

static int click(Display *dpy, int x, int y) {
  XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
  XFlush(dpy);
  usleep(50000);
  XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
  XFlush(dpy);
  usleep(50000);
  XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
  XFlush(dpy);
  usleep(50000);
  /* Park the pointer in a corner so no hover look lingers on what was clicked. */
  XTestFakeMotionEvent(dpy, -1, 0, 0, CurrentTime);
  XFlush(dpy);
  return 0;
}

static int shot(Display *dpy, int x, int y, int w, int h, const char *path) {
  XImage *image = XGetImage(dpy, DefaultRootWindow(dpy), x, y, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
  if (!image) return 1;
  FILE *out = fopen(path, "wb");
  if (!out) return 1;
  fprintf(out, "P6\n%d %d\n255\n", w, h);
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) {
      unsigned long pixel = XGetPixel(image, col, row);
      unsigned char rgb[3] = {(unsigned char)(pixel >> 16), (unsigned char)(pixel >> 8), (unsigned char)pixel};
      fwrite(rgb, 1, 3, out);
    }
  fclose(out);
  XDestroyImage(image);
  return 0;
}

int main(int argc, char **argv) {
  Display *dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fprintf(stderr, "xprobe: cannot open display\n");
    return 1;
  }
  if (argc == 7 && strcmp(argv[1], "watch") == 0)
    return watch(dpy, atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), atoi(argv[6]));
  if (argc == 4 && strcmp(argv[1], "click") == 0) return click(dpy, atoi(argv[2]), atoi(argv[3]));
  if (argc == 7 && strcmp(argv[1], "shot") == 0)
    return shot(dpy, atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), argv[6]);
  fprintf(stderr, "usage: xprobe watch X Y W H PERIOD_MS | click X Y | shot X Y W H FILE.ppm\n");
  return 2;
}
