#include "protect/protect.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "core/files.hpp"
#include "core/user_dirs.hpp"

namespace corvane::protect {

namespace {

constexpr std::string_view kAssociatedData = "corvane-protect-v1";
constexpr int kBase64 = sodium_base64_VARIANT_ORIGINAL;

status sodium_ready() {
  if (sodium_init() < 0) return fail("The crypto library could not be initialised.");
  return ok_status();
}

// What reading the key file found.
enum class key_read { ok, missing, malformed, unreadable };

struct key_file {
  key_read outcome = key_read::missing;
  secret_key key{};
  std::string why;  // the system's words for an unreadable file
};

// Reads the key at `path`. A link is followed to a regular file of this user's (as dotfile
// managers keep them); a link to anything else is unreadable, never malformed. Only a file that
// was read whole and is not exactly one key long is malformed.
key_file read_key_file(const std::filesystem::path& path) {
  key_file out;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    int error = errno;
    struct stat link {};
    // Not there (ENOTDIR: a file where its folder should be) is missing; creating it will say why.
    bool absent = error == ENOENT || error == ENOTDIR;
    bool dangling = absent && ::lstat(path.c_str(), &link) == 0;
    if (absent && !dangling) return out;
    out.outcome = key_read::unreadable;
    out.why = dangling ? "it is a link to a file that is not there" : errno_text(error);
    return out;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    out.outcome = key_read::unreadable;
    out.why = S_ISDIR(info.st_mode) ? "it is a folder" : !S_ISREG(info.st_mode) ? "it is not a regular file"
                                                                                : "it belongs to another user";
    ::close(fd);
    return out;
  }
  std::size_t got = 0;
  bool longer = false;
  for (;;) {
    char extra;
    bool room = got < out.key.size();
    ssize_t n = room ? ::read(fd, out.key.data() + got, out.key.size() - got) : ::read(fd, &extra, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.outcome = key_read::unreadable;
      out.why = errno_text();
      ::close(fd);
      sodium_memzero(out.key.data(), out.key.size());
      return out;
    }
    if (n == 0) break;
    if (!room) {
      longer = true;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.outcome = got == out.key.size() && !longer ? key_read::ok : key_read::malformed;
  if (out.outcome == key_read::malformed) sodium_memzero(out.key.data(), out.key.size());
  return out;
}

// A key file that reads wrong for another reason than its contents is left for the person to
// mend: replacing it would lose everything it protects for good.
std::string cannot_read_key(const std::filesystem::path& path, const std::string& why) {
  return "The protection key " + path.string() + " cannot be read (" + why +
         "). It was left as it is; make sure it is a file you can read, then try again.";
}

// Where a malformed key is kept aside: "protect.key.broken-<UTC time>", never over another.
std::filesystem::path broken_key_path(const std::filesystem::path& path) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  std::filesystem::path aside = path.string() + ".broken-" + stamp;
  for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(aside)); ++n)
    aside = path.string() + ".broken-" + stamp + "-" + std::to_string(n);
  return aside;
}

// What the person can do when the key cannot be kept: the program itself cannot help.
std::string cannot_keep_key(const std::filesystem::path& path, const std::string& why) {
  return "The protection key " + path.string() + " cannot be saved (" + why + "). Make sure the folder " +
         path.parent_path().string() + " exists and can be written by you, then try again.";
}

std::string_view bytes_of(const secret_key& key) { return {reinterpret_cast<const char*>(key.data()), key.size()}; }

}  // namespace

secret_key derive_key(const secret_key& file_key, std::string_view machine_id) {
  secret_key key{};
  crypto_generichash(key.data(), key.size(), reinterpret_cast<const unsigned char*>(machine_id.data()),
                     machine_id.size(), file_key.data(), file_key.size());
  return key;
}

result<std::string> seal(const secret_key& key, std::string_view plain) {
  if (auto ready = sodium_ready(); !ready) return fail(ready.error());
  constexpr std::size_t nonce_size = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
  std::vector<unsigned char> out(nonce_size + plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
  randombytes_buf(out.data(), nonce_size);
  unsigned long long cipher_size = 0;
  static constexpr unsigned char kNothing = 0;  // an empty text may come without a buffer
  const auto* message = plain.empty() ? &kNothing : reinterpret_cast<const unsigned char*>(plain.data());
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      out.data() + nonce_size, &cipher_size, message, plain.size(),
      reinterpret_cast<const unsigned char*>(kAssociatedData.data()), kAssociatedData.size(), nullptr, out.data(),
      key.data());
  out.resize(nonce_size + cipher_size);
  std::string text(sodium_base64_ENCODED_LEN(out.size(), kBase64), '\0');
  sodium_bin2base64(text.data(), text.size(), out.data(), out.size(), kBase64);
  text.resize(std::strlen(text.c_str()));
  return text;
}

result<std::string> open(const secret_key& key, std::string_view sealed) {
  if (auto ready = sodium_ready(); !ready) return fail(ready.error());
  // Never an empty buffer: libsodium takes no null pointer here, even for no bytes.
  std::vector<unsigned char> bytes(sealed.size() + 1);
  std::size_t size = 0;
  if (sodium_base642bin(bytes.data(), bytes.size(), sealed.data(), sealed.size(), nullptr, &size, nullptr,
                        kBase64) != 0) {
    return fail("The protected text is not valid base64.");
  }
  constexpr std::size_t nonce_size = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
  if (size < nonce_size + crypto_aead_xchacha20poly1305_ietf_ABYTES) return fail("The protected text is too short.");
  std::string plain(size - nonce_size - crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
  unsigned long long plain_size = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          reinterpret_cast<unsigned char*>(plain.data()), &plain_size, nullptr, bytes.data() + nonce_size,
          size - nonce_size, reinterpret_cast<const unsigned char*>(kAssociatedData.data()), kAssociatedData.size(),
          bytes.data(), key.data()) != 0) {
    return fail("The protected text cannot be recovered by this user on this machine.");
  }
  plain.resize(plain_size);
  return plain;
}

result<secret_key> load_or_create_file_key(const std::filesystem::path& path) {
  key_file found = read_key_file(path);
  if (found.outcome == key_read::ok) return found.key;
  if (found.outcome == key_read::unreadable) return fail(cannot_read_key(path, found.why));
  if (auto ready = sodium_ready(); !ready) return fail(ready.error());

  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return fail(cannot_keep_key(path, ec.message()));
  ::chmod(path.parent_path().c_str(), 0700);

  if (found.outcome == key_read::malformed) {
    // A key that is not one key long opens nothing it protected: a new one lets the person sign
    // in again rather than fail at every sign-in. The old one is kept aside (a link is moved
    // aside as it is; what it points to is never written).
    std::filesystem::path aside = broken_key_path(path);
    if (::rename(path.c_str(), aside.c_str()) == 0) {
      std::fprintf(stderr, "Corvane Desktop: the protection key %s was damaged; it was kept as %s and a new key made\n",
                   path.c_str(), aside.c_str());
    } else if (errno != ENOENT) {  // ENOENT: another process moved it first
      return fail(cannot_keep_key(path, errno_text()));
    }
  }

  secret_key fresh{};
  randombytes_buf(fresh.data(), fresh.size());
  // When two processes race, both end up using the winner's key.
  auto created = create_file_once(path, bytes_of(fresh));
  sodium_memzero(fresh.data(), fresh.size());
  if (!created) return fail(cannot_keep_key(path, created.error()));
  key_file made = read_key_file(path);
  if (made.outcome == key_read::ok) return made.key;
  return fail(made.outcome == key_read::unreadable ? cannot_read_key(path, made.why)
                                                   : cannot_keep_key(path, "it did not read back whole"));
}

result<std::string> machine_id() {
  for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream in(file);
    std::string id;
    if (in && std::getline(in, id) && !id.empty()) return id;
  }
  // Minimal systems (containers) may have no machine id at all. The host name still ties
  // the key to this machine loosely; refusing instead would make signing in impossible.
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) == 0 && host[0]) return std::string("host:") + host;
  return std::string("unknown-machine");
}

result<secret_key> user_key() {
  auto dir = app_config_dir();
  if (!dir) return fail(dir.error());
  auto file_key = load_or_create_file_key(*dir / "protect.key");
  if (!file_key) return fail(file_key.error());
  auto id = machine_id();
  if (!id) return fail(id.error());
  return derive_key(*file_key, *id);
}

result<std::string> protect_text(std::string_view plain) {
  auto key = user_key();
  if (!key) return fail(key.error());
  return seal(*key, plain);
}

result<std::string> unprotect_text(std::string_view sealed) {
  auto key = user_key();
  if (!key) return fail(key.error());
  return open(*key, sealed);
}

}  // namespace corvane::protect
