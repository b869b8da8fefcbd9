/* Real pointer input for the desktop tests, through the XTEST extension:
 *   pointer drag X1 Y1 X2 Y2   press the primary button at X1,Y1, move to X2,Y2, release
 * The pauses give the page time to see the press and the host time to start its drag. */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void move(Display *dpy, int x, int y) {
  XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
  XFlush(dpy);
}

int main(int argc, char **argv) {
  if (argc != 6 || strcmp(argv[1], "drag") != 0) {
    fprintf(stderr, "usage: pointer drag X1 Y1 X2 Y2\n");
    return 2;
  }
  int x1 = atoi(argv[2]), y1 = atoi(argv[3]), x2 = atoi(argv[4]), y2 = atoi(argv[5]);
  Display *dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fprintf(stderr, "pointer: cannot open display\n");
    return 1;
  }
  move(dpy, x1, y1);
  usleep(200000);
  XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
  XFlush(dpy);
  usleep(500000);
  const int steps = 20;
  for (int i = 1; i <= steps; ++i) {
    move(dpy, x1 + (x2 - x1) * i / steps, y1 + (y2 - y1) * i / steps);
    usleep(30000);
  }
  usleep(300000);
  XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
  XFlush(dpy);
  usleep(300000);
  XCloseDisplay(dpy);
  return 0;
}
