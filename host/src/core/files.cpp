/*
 * Both writers share one guard object that creates a uniquely named sibling of the target, fills
 * it, and cleans up in its destructor on every return path. Replacing renames the sibling and
 * tells the guard to keep it; creating links it and lets the guard drop the extra name. Each
 * flushes the containing folder last, once the new name is in place. Failures carry errno's text,
 * taken before a later system call can change errno.
 */
#include "core/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace corvane {

namespace {

// Closes the descriptor and removes the temporary file unless it was handed on.
class temporary_file {
 public:
  // The sibling sits in the target's own folder because rename() and link() cannot cross file
  // systems. For `/a/vault` the template is `/a/.vault.tmp-XXXXXX`; mkostemp writes the chosen
  // letters into m_path itself.
  explicit temporary_file(const std::filesystem::path& beside)
      : m_path((beside.parent_path() / std::string(1, '.').append(beside.filename().string()).append(".tmp-XXXXXX"))
                   .string()) {
    m_fd = ::mkostemp(m_path.data(), O_CLOEXEC);
  }
  temporary_file(const temporary_file&) = delete;
  temporary_file& operator=(const temporary_file&) = delete;
  ~temporary_file() {
    if (m_fd >= 0) ::close(m_fd);
    if (!m_kept) ::unlink(m_path.c_str());
  }

  bool opened() const { return m_fd >= 0; }
  const std::string& path() const { return m_path; }

  // Sets the mode, writes everything, flushes and closes; errno tells why it failed.
  bool fill(std::string_view contents, mode_t mode) {
    if (::fchmod(m_fd, mode) != 0) return false;
    // write() may take fewer bytes than asked, so `done` advances by what it reports and the next
    // round sends the rest.
    for (std::size_t done = 0; done < contents.size();) {
      ssize_t n = ::write(m_fd, contents.data() + done, contents.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      done += static_cast<std::size_t>(n);
    }
    if (::fsync(m_fd) != 0) return false;
    // Cleared before close() so that the destructor does not close the same number again, even
    // when close() reports an error.
    int fd = m_fd;
    m_fd = -1;
    return ::close(fd) == 0;
  }

  // The file now lives on under another name (renamed): nothing to remove.
  void keep() { m_kept = true; }

 private:
  std::string m_path;
  int m_fd = -1;
  bool m_kept = false;
};

}  // namespace

std::string errno_text(int number) { return std::strerror(number); }

std::string errno_text() { return errno_text(errno); }

status replace_file_atomically(const std::filesystem::path& path, std::string_view contents, mode_t mode) {
  temporary_file temp(path);
  // The error text is built before `temp` is destroyed, so the destructor's close() and unlink()
  // cannot change the errno it reads.
  if (!temp.opened() || !temp.fill(contents, mode)) return fail(errno_text());
  if (::rename(temp.path().c_str(), path.c_str()) != 0) return fail(errno_text());
  temp.keep();
  sync_folder(path.parent_path());
  return ok_status();
}

result<bool> create_file_once(const std::filesystem::path& path, std::string_view contents, mode_t mode) {
  temporary_file temp(path);
  if (!temp.opened() || !temp.fill(contents, mode)) return fail(errno_text());
  // The temporary name goes away with `temp`; the link keeps the file.
  if (::link(temp.path().c_str(), path.c_str()) != 0) {
    if (errno == EEXIST) return false;
    return fail(errno_text());
  }
  sync_folder(path.parent_path());
  return true;
}

result<std::string> read_whole_file(const std::filesystem::path& path, std::size_t max_bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno_text());
  std::string text;
  std::array<char, 8192> buffer{};
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::string error = errno_text();
      ::close(fd);
      return fail(error);
    }
    if (n == 0) break;
    // Checked before appending, so `text` never outgrows the limit; a file of exactly max_bytes is
    // accepted.
    if (text.size() + static_cast<std::size_t>(n) > max_bytes) {
      ::close(fd);
      return fail("The file " + path.string() + " is larger than " + std::to_string(max_bytes) + " bytes.");
    }
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

void sync_folder(const std::filesystem::path& folder) {
  // A bare file name has an empty parent path, which stands for the current folder.
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

const std::filesystem::path& running_executable() {
  static const std::filesystem::path path = [] {
    std::error_code ec;
    auto resolved = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : resolved;
  }();
  return path;
}

}  // namespace corvane
