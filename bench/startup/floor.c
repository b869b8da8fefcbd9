/* The floor: the smallest WebKitGTK program that shows the page the way the desktop program does
 * (an undecorated 1320 × 920 window, one web view, GDK's GL off, the page over http), for the
 * start-up benchmark to measure beside the program and Chromium.
 *   floor URL [SCRIPT]   SCRIPT runs at the start of every document (the benchmark stores the
 *                        session in the page's storage with it)
 * Built by the benchmark: cc -O2 -o floor floor.c $(pkg-config --cflags --libs webkit2gtk-4.1) */
#include <webkit2/webkit2.h>

int main(int argc, char **argv) {
  g_setenv("GDK_GL", "disable", TRUE);
  gtk_init(&argc, &argv);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1320, 920);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  WebKitUserContentManager *content = webkit_user_content_manager_new();
  if (argc > 2)
    webkit_user_content_manager_add_script(
        content, webkit_user_script_new(argv[2], WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL));
  GtkWidget *view = webkit_web_view_new_with_user_content_manager(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argc > 1 ? argv[1] : "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
