/* Records what the screen shows of a window from the moment it is mapped: every PERIOD_MS it
 * looks for a viewable top-level window whose WM_CLASS name is NAME and, whenever the pixels
 * of that window on the screen differ from the last ones recorded, writes them to
 * DIR/NNNNN.ppm. The picture's comment line holds the time (ms since the epoch) and the
 * window's place: "# t=T x=X y=Y". Stops at the end of its input.
 *   frame_watch NAME DIR PERIOD_MS */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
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

static int ignore_errors(Display *d, XErrorEvent *e) {
  (void)d;
  (void)e;
  return 0;
}

/* The viewable top-level window of that class, and where it is on the screen. */
static int find_window(Display *dpy, const char *name, int *x, int *y, int *w, int *h) {
  Window root = DefaultRootWindow(dpy), parent, *children = NULL;
  unsigned int count = 0;
  int found = 0;
  if (!XQueryTree(dpy, root, &root, &parent, &children, &count)) return 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(dpy, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    XClassHint hint = {0};
    if (!XGetClassHint(dpy, children[i], &hint)) continue;
    if (hint.res_name && strcmp(hint.res_name, name) == 0 && attributes.width > 10) {
      Window child;
      XTranslateCoordinates(dpy, children[i], root, 0, 0, x, y, &child);
      *w = attributes.width;
      *h = attributes.height;
      found = 1;
    }
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  if (children) XFree(children);
  return found;
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: frame_watch NAME DIR PERIOD_MS\n");
    return 2;
  }
  Display *dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fprintf(stderr, "frame_watch: cannot open display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  const char *name = argv[1], *dir = argv[2];
  int period = atoi(argv[3]);
  int screen_w = DisplayWidth(dpy, DefaultScreen(dpy)), screen_h = DisplayHeight(dpy, DefaultScreen(dpy));
  unsigned char *last = NULL;
  size_t last_size = 0;
  int frames = 0;
  struct pollfd in = {.fd = 0, .events = POLLIN};
  printf("frame_watch ready\n");
  fflush(stdout);
  for (;;) {
    int x = 0, y = 0, w = 0, h = 0;
    if (find_window(dpy, name, &x, &y, &w, &h)) {
      /* Only what is on the screen. */
      if (x < 0) w += x, x = 0;
      if (y < 0) h += y, y = 0;
      if (x + w > screen_w) w = screen_w - x;
      if (y + h > screen_h) h = screen_h - y;
      long long at = now_ms();
      XImage *image = w > 0 && h > 0 ? XGetImage(dpy, DefaultRootWindow(dpy), x, y, (unsigned)w, (unsigned)h,
                                                 AllPlanes, ZPixmap)
                                     : NULL;
      if (image) {
        size_t size = (size_t)w * (size_t)h * 3;
        unsigned char *rgb = malloc(size);
        /* Xvfb's 24-bit screens keep 32 bits a pixel; anything else goes the slow way. */
        int direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xff0000;
        for (int row = 0; row < h; ++row)
          for (int col = 0; col < w; ++col) {
            unsigned char *p = rgb + ((size_t)row * (size_t)w + (size_t)col) * 3;
            if (direct) {
              const unsigned char *q = (unsigned char *)image->data + (size_t)row * (size_t)image->bytes_per_line + (size_t)col * 4;
              p[0] = q[2], p[1] = q[1], p[2] = q[0];
              continue;
            }
            unsigned long pixel = XGetPixel(image, col, row);
            p[0] = (unsigned char)(pixel >> 16);
            p[1] = (unsigned char)(pixel >> 8);
            p[2] = (unsigned char)pixel;
          }
        XDestroyImage(image);
        if (last && last_size == size && memcmp(last, rgb, size) == 0) {
          free(rgb);
        } else {
          char path[4096];
          snprintf(path, sizeof path, "%s/%05d.ppm", dir, frames++);
          FILE *out = fopen(path, "wb");
          if (out) {
            fprintf(out, "P6\n# t=%lld x=%d y=%d\n%d %d\n255\n", at, x, y, w, h);
            fwrite(rgb, 1, size, out);
            fclose(out);
          }
          free(last);
          last = rgb;
          last_size = size;
        }
      }
    }
    if (poll(&in, 1, period) > 0) {
      char buffer[64];
      if (read(0, buffer, sizeof buffer) <= 0) break;
    }
  }
  free(last);
  XCloseDisplay(dpy);
  return 0;
}
