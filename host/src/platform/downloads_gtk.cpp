/*
 * Gives each download of a web context a destination in the user's download folder under a name
 * not yet taken. The context's signal hooks every new download, whose own signal then asks for the
 * destination.
 */
#include "platform/downloads_gtk.hpp"

#include <filesystem>

#include "core/downloads.hpp"

namespace corvane {

namespace {

std::filesystem::path download_folder() {
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return dir;
  return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  std::filesystem::path folder = download_folder();
  g_mkdir_with_parents(folder.c_str(), 0700);
  auto path = free_download_path(folder, plain_file_name(suggested ? suggested : ""),
                                 [](const std::filesystem::path& p) {
                                   std::error_code ec;
                                   // symlink_status looks at the link itself, so a link whose
                                   // target is gone still counts as a taken name.
                                   return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
                                 });
  g_autofree char* destination = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (destination) webkit_download_set_destination(download, destination);
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  // A file may appear between the name check and the write; the download then fails instead of
  // replacing it.
  webkit_download_set_allow_overwrite(download, FALSE);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

}  // namespace

void connect_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace corvane
