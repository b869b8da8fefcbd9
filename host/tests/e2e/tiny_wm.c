/* A tiny window manager for the desktop tests. Xvfb has none, and without one nothing
 * answers a window's requests to be maximized or minimized. This one maps windows,
 * honours configure requests, and implements just enough of EWMH/ICCCM for GTK:
 * _NET_WM_STATE maximize (add/remove/toggle), iconify through WM_CHANGE_STATE and
 * _NET_ACTIVE_WINDOW. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <string.h>

#define MAX_CLIENTS 64

/* What is remembered about one window. The saved geometry means something only while maximized is
   set. */
typedef struct {
  Window window;
  int maximized;
  int x, y, width, height; /* geometry before maximizing */
} client;

/* A slot whose window is 0 is free. X gives no window the id 0, and static storage starts zeroed,
   so the whole table begins free. */
static client clients[MAX_CLIENTS];
static Display *dpy;
static Window root;
static Atom net_wm_state, net_max_vert, net_max_horz, net_hidden, net_supported, net_check, net_active, net_wm_name,
    wm_state, wm_change_state, utf8;

/* Xlib's default handler ends the process on a protocol error. A client can destroy its window
   while a request about it is still on the way, and that must not take the window manager down. */
static int ignore_errors(Display *d, XErrorEvent *e) {
  (void)d;
  (void)e;
  return 0;
}

/* Looks through the whole table before taking a free slot, so a window never gets two. Returns
   NULL for an unknown window without create, or when all 64 slots are taken. */
static client *find(Window w, int create) {
  for (int i = 0; i < MAX_CLIENTS; ++i)
    if (clients[i].window == w) return &clients[i];
  if (!create) return NULL;
  for (int i = 0; i < MAX_CLIENTS; ++i)
    if (clients[i].window == 0) {
      memset(&clients[i], 0, sizeof clients[i]);
      clients[i].window = w;
      return &clients[i];
    }
  return NULL;
}

static void set_wm_state(Window w, long state) {
  /* ICCCM's WM_STATE holds the state and an icon window, here none. Xlib expects format 32 data as
     an array of long, even where long has 64 bits. */
  long data[2] = {state, None};
  XChangeProperty(dpy, w, wm_state, wm_state, 32, PropModeReplace, (unsigned char *)data, 2);
}

/* Replaces the whole list, and an empty list means an ordinary window. Hidden is not kept in the
   client, so every caller has to pass it. */
static void publish_state(client *c, int hidden) {
  Atom atoms[3];
  int n = 0;
  if (c->maximized) {
    atoms[n++] = net_max_vert;
    atoms[n++] = net_max_horz;
  }
  if (hidden) atoms[n++] = net_hidden;
  XChangeProperty(dpy, c->window, net_wm_state, XA_ATOM, 32, PropModeReplace, (unsigned char *)atoms, n);
}

static void set_maximized(client *c, int on) {
  /* A repeated maximize must not reach the code below: it would save the full-screen size as the
     geometry to go back to. */
  if (on == c->maximized) {
    publish_state(c, 0);
    return;
  }
  if (on) {
    Window r;
    unsigned int w, h, border, depth;
    /* Read before the resize. A window of 800x600 at 40,30 is saved like that, grows to the screen
       size at 0,0, and returns to exactly those numbers when maximize is removed. */
    XGetGeometry(dpy, c->window, &r, &c->x, &c->y, &w, &h, &border, &depth);
    c->width = (int)w;
    c->height = (int)h;
    XMoveResizeWindow(dpy, c->window, 0, 0, (unsigned)DisplayWidth(dpy, DefaultScreen(dpy)),
                      (unsigned)DisplayHeight(dpy, DefaultScreen(dpy)));
  } else {
    XMoveResizeWindow(dpy, c->window, c->x, c->y, (unsigned)c->width, (unsigned)c->height);
  }
  c->maximized = on;
  publish_state(c, 0);
}

int main(void) {
  dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fprintf(stderr, "tiny_wm: cannot open display\n");
    return 1;
  }
  root = DefaultRootWindow(dpy);
  XSetErrorHandler(ignore_errors);
  /* The redirect turns other clients' map and configure requests into events for this process.
     From then on a window appears only if the loop below maps it. */
  XSelectInput(dpy, root, SubstructureRedirectMask | SubstructureNotifyMask);

  net_wm_state = XInternAtom(dpy, "_NET_WM_STATE", False);
  net_max_vert = XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_VERT", False);
  net_max_horz = XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
  net_hidden = XInternAtom(dpy, "_NET_WM_STATE_HIDDEN", False);
  net_supported = XInternAtom(dpy, "_NET_SUPPORTED", False);
  net_check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
  net_active = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
  net_wm_name = XInternAtom(dpy, "_NET_WM_NAME", False);
  wm_state = XInternAtom(dpy, "WM_STATE", False);
  wm_change_state = XInternAtom(dpy, "WM_CHANGE_STATE", False);
  utf8 = XInternAtom(dpy, "UTF8_STRING", False);

  /* EWMH's sign of a running window manager: the root names this window and the window names
     itself. It is never mapped. */
  Window check = XCreateSimpleWindow(dpy, root, -10, -10, 1, 1, 0, 0, 0);
  XChangeProperty(dpy, root, net_check, XA_WINDOW, 32, PropModeReplace, (unsigned char *)&check, 1);
  XChangeProperty(dpy, check, net_check, XA_WINDOW, 32, PropModeReplace, (unsigned char *)&check, 1);
  XChangeProperty(dpy, check, net_wm_name, utf8, 8, PropModeReplace, (unsigned char *)"tiny_wm", 7);
  Atom supported[] = {net_wm_state, net_max_vert, net_max_horz, net_hidden, net_active};
  XChangeProperty(dpy, root, net_supported, XA_ATOM, 32, PropModeReplace, (unsigned char *)supported,
                  sizeof supported / sizeof supported[0]);
  /* Waits until the server has handled everything above, so whoever reads the ready line finds the
     properties in place. The flush is needed because stdout is buffered when it is a pipe. */
  XSync(dpy, False);
  printf("tiny_wm ready\n");
  fflush(stdout);

  for (;;) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    switch (ev.type) {
      case MapRequest: {
        client *c = find(ev.xmaprequest.window, 1);
        XMapWindow(dpy, ev.xmaprequest.window);
        set_wm_state(ev.xmaprequest.window, NormalState);
        /* With a full table the window is still mapped and focused; only its _NET_WM_STATE is left
           unpublished. */
        if (c) publish_state(c, 0);
        XSetInputFocus(dpy, ev.xmaprequest.window, RevertToPointerRoot, CurrentTime);
        break;
      }
      case ConfigureRequest: {
        XConfigureRequestEvent *r = &ev.xconfigurerequest;
        /* Passed on as asked. value_mask tells the server which of these fields count, so the
           others may hold anything. */
        XWindowChanges changes = {r->x, r->y, r->width, r->height, r->border_width, r->above, r->detail};
        XConfigureWindow(dpy, r->window, (unsigned)r->value_mask, &changes);
        break;
      }
      case DestroyNotify: {
        client *c = find(ev.xdestroywindow.window, 0);
        /* Frees the slot, so that a later window, even one with the same id, starts without the
           old maximized flag. */
        if (c) c->window = 0;
        break;
      }
      case ClientMessage: {
        XClientMessageEvent *m = &ev.xclient;
        client *c = find(m->window, 1);
        if (!c) break;
        if (m->message_type == net_wm_state) {
          long action = m->data.l[0];
          Atom a = (Atom)m->data.l[1], b = (Atom)m->data.l[2];
          if (a == net_max_vert || a == net_max_horz || b == net_max_vert || b == net_max_horz) {
            /* 1 adds, 0 removes and anything else toggles, so a toggle on a maximized window gives
               0. Naming either axis acts on both. */
            int on = action == 1 ? 1 : action == 0 ? 0 : !c->maximized;
            set_maximized(c, on);
          }
        } else if (m->message_type == wm_change_state && m->data.l[0] == IconicState) {
          /* The slot and its maximized flag stay, so a maximized window is published as maximized
             and hidden, and comes back maximized when it is activated. */
          XUnmapWindow(dpy, m->window);
          set_wm_state(m->window, IconicState);
          publish_state(c, 1);
        } else if (m->message_type == net_active) {
          XMapRaised(dpy, m->window);
          set_wm_state(m->window, NormalState);
          publish_state(c, 0);
          XSetInputFocus(dpy, m->window, RevertToPointerRoot, CurrentTime);
        }
        break;
      }
      default:
        break;
    }
    XFlush(dpy);
  }
}
