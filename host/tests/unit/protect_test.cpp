/*
 * Tests sealing text under a key and the life of the key file behind it. The first test derives
 * keys from fixed bytes and a machine name and needs no file. The others run in a temporary home,
 * where protect_text creates the key file on first use and unprotect_text reads it again. They
 * separate two kinds of trouble: a key that can be read but has the wrong size is moved aside and
 * replaced, while one that cannot be read is reported and left in place, since it may still open
 * older text.
 */
#include "protect/protect.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "test_env.hpp"

namespace corvane::protect {
namespace {

using ProtectTest = corvane::testing::TempHome;

// The permission case compares this whole sentence. The link and folder cases spell it out again
// for themselves, so a new wording has to be entered in both places.
std::string cannot_read(const std::filesystem::path& file, const std::string& why) {
  return "The protection key " + file.string() + " cannot be read (" + why +
         "). It was left as it is; make sure it is a file you can read, then try again.";
}

// Different fill values stand for the key files of different users.
secret_key key_of(std::uint8_t fill) {
  secret_key key{};
  key.fill(fill);
  return key;
}

TEST(Protect, RoundTripAndRefusals) {
  // Both the key bytes and the machine name feed the derived key, so changing either one must make
  // opening fail, as the refusals below show.
  const secret_key key = derive_key(key_of(1), "machine-a");
  for (std::string plain : {std::string(), std::string("bearer-token.abc_DEF~+/="), std::string(5000, 'x')}) {
    auto sealed = seal(key, plain);
    ASSERT_TRUE(sealed);
    // The empty text is found at position 0 of any string, so the search means something only for
    // longer texts. For the empty one this compares 0 with 0.
    EXPECT_EQ(plain.size() > 8 ? sealed->find(plain) : 0, plain.size() > 8 ? std::string::npos : 0);
    auto opened = open(key, *sealed);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(*opened, plain);
  }

  auto sealed = *seal(key, "secret");
  EXPECT_NE(sealed, *seal(key, "secret")) << "every seal uses a fresh nonce";
  EXPECT_FALSE(open(derive_key(key_of(2), "machine-a"), sealed)) << "another user's key";
  EXPECT_FALSE(open(derive_key(key_of(1), "machine-b"), sealed)) << "the same key file on another machine";

  std::string damaged = sealed;
  // The replacement always differs from the character it replaces and is still a base64 letter, so
  // the text stays decodable and it is the altered content that must be noticed.
  damaged[damaged.size() / 2] = damaged[damaged.size() / 2] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(open(key, damaged));
  EXPECT_FALSE(open(key, sealed.substr(0, 20)));
  EXPECT_FALSE(open(key, "not base64 at all!"));
  EXPECT_FALSE(open(key, ""));
  EXPECT_FALSE(open(key, std::string_view()));

  // An empty text that comes without a buffer seals and opens like any other.
  auto empty = seal(key, std::string_view());
  ASSERT_TRUE(empty);
  EXPECT_EQ(*open(key, *empty), "");
}

TEST_F(ProtectTest, KeyFileIsPrivateAndStable) {
  auto first = protect_text("secret");
  ASSERT_TRUE(first) << first.error();
  std::filesystem::path file = root / "config" / "corvane-desktop" / "protect.key";
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // st_mode also holds the file type, so the mask keeps the permission bits alone: read and write
  // for the owner, nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 32);
  EXPECT_EQ(*unprotect_text(*first), "secret");
}

TEST_F(ProtectTest, RacingFirstUsesAgreeOnOneKey) {
  std::filesystem::path file = root / "config" / "race" / "protect.key";
  // The vector has its full size before the first thread starts. Growing it later would invalidate
  // the references the threads hold. Each thread writes its own slot, so no lock is needed.
  std::vector<secret_key> keys(8);
  std::vector<std::thread> threads;
  for (auto& key : keys) {
    threads.emplace_back([&file, &key] {
      auto loaded = load_or_create_file_key(file);
      // A fatal failure here leaves the lambda only, and the slot keeps its initial value.
      ASSERT_TRUE(loaded) << loaded.error();
      key = *loaded;
    });
  }
  // The slots may be read only after every thread has been joined.
  for (auto& thread : threads) thread.join();
  // A set merges equal keys, so size 1 means that all eight threads got the same one.
  std::set<secret_key> distinct(keys.begin(), keys.end());
  EXPECT_EQ(distinct.size(), 1u);
  // The single entry is the key file itself.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1) << "no temp files left";
}

// The files beside the key whose names say they hold a damaged one.
std::vector<std::filesystem::path> broken_keys(const std::filesystem::path& key) {
  // The order of the result is whatever the folder listing gives. The folder must exist, or the
  // iterator throws.
  std::vector<std::filesystem::path> out;
  for (const auto& entry : std::filesystem::directory_iterator(key.parent_path())) {
    if (entry.path().filename().string().starts_with(key.filename().string() + ".broken-")) out.push_back(entry.path());
  }
  return out;
}

TEST_F(ProtectTest, AMalformedKeyIsKeptAsideAndReplaced) {
  std::filesystem::path file = root / "config" / "corvane-desktop" / "protect.key";
  auto sealed = protect_text("secret");
  ASSERT_TRUE(sealed) << sealed.error();

  struct Case {
    const char* name;
    std::string contents;
    bool behind_link;
  };
  // A key file holds exactly 32 bytes, so 33 is one too many. The rows share one home and run in
  // order, each replacing the key of the row before.
  const Case cases[] = {
      {"too short", "short", false},
      {"too long", std::string(33, 'k'), false},
      {"empty", "", false},
      {"behind a link", "short", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Copies set aside by the previous row would spoil the count of exactly one further down.
    for (const auto& old : broken_keys(file)) std::filesystem::remove(old);
    std::filesystem::remove(file);
    std::filesystem::path target = root / "dotfiles" / "protect.key";
    if (c.behind_link) {
      write_file(target, c.contents);
      std::filesystem::create_symlink(target, file);
    } else {
      write_file(file, c.contents);
    }
    // Signing in works again; what the old key protected reads as nothing.
    auto again = protect_text("secret");
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*unprotect_text(*again), "secret");
    EXPECT_FALSE(unprotect_text(*sealed));
    // symlink_status does not follow links, so this fails if the key is still a link, even one to
    // a good file.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
    EXPECT_EQ(std::filesystem::file_size(file), 32u);
    // The damaged key is kept aside as it was; a link's target is never written.
    auto aside = broken_keys(file);
    ASSERT_EQ(aside.size(), 1u);
    // For a linked key it is the link that is moved aside. Reading through it still reaches the
    // unchanged target, so the next check holds for both kinds.
    EXPECT_EQ(std::filesystem::is_symlink(aside[0]), c.behind_link);
    EXPECT_EQ(read_file(aside[0]), c.contents);
    if (c.behind_link) {
      EXPECT_EQ(read_file(target), c.contents);
    }
    // The next row then has to lose access to text sealed with this row's key, not just with the
    // first one.
    sealed = again;
  }
}

TEST_F(ProtectTest, AKeyBehindALinkIsUsedAsItIs) {
  std::filesystem::path file = root / "config" / "corvane-desktop" / "protect.key";
  auto sealed = protect_text("secret");
  ASSERT_TRUE(sealed) << sealed.error();
  // A dotfile manager keeps the key elsewhere and links it into place.
  std::filesystem::path kept = root / "dotfiles" / "protect.key";
  std::filesystem::create_directories(kept.parent_path());
  std::filesystem::rename(file, kept);
  std::filesystem::create_symlink(kept, file);

  // The text was sealed before the move, so it opens only if the key is read through the link.
  auto opened = unprotect_text(*sealed);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, "secret");
  EXPECT_TRUE(std::filesystem::is_symlink(file));
  EXPECT_EQ(std::filesystem::file_size(kept), 32u);
  EXPECT_TRUE(broken_keys(file).empty());
}

TEST_F(ProtectTest, AKeyThatCannotBeReadIsReportedNotReplaced) {
  std::filesystem::path file = root / "config" / "corvane-desktop" / "protect.key";
  auto sealed = protect_text("secret");
  ASSERT_TRUE(sealed) << sealed.error();
  std::filesystem::path kept = root / "kept.key";
  std::filesystem::copy_file(file, kept);

  struct Case {
    const char* name;
    // The actions capture the test's locals by reference and are valid only inside this test.
    std::function<void()> break_it;
    std::string why;
  };
  const Case cases[] = {
      {"a link to nothing",
       [&] {
         std::filesystem::remove(file);
         // The "unmounted" folder is never created, so the link leads nowhere.
         std::filesystem::create_symlink(root / "unmounted" / "protect.key", file);
       },
       "it is a link to a file that is not there"},
      {"a folder",
       [&] {
         std::filesystem::remove(file);
         std::filesystem::create_directory(file);
       },
       "it is a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.break_it();
    auto attempt = protect_text("secret");
    ASSERT_FALSE(attempt);
    EXPECT_EQ(attempt.error(), "The protection key " + file.string() + " cannot be read (" + c.why +
                                   "). It was left as it is; make sure it is a file you can read, then try again.");
    EXPECT_FALSE(unprotect_text(*sealed));
    EXPECT_TRUE(broken_keys(file).empty());
    // Following the link would report the dangling one as missing. The link itself is what must
    // still be there.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(file)));
    // Mended by the person, the key opens what it protected.
    std::filesystem::remove(file);
    // The remove above takes away the link or the folder, which works for a folder only while it
    // is empty.
    std::filesystem::copy_file(kept, file);
    EXPECT_EQ(*unprotect_text(*sealed), "secret");
  }

  // No permission to read it: as another user when the tests run as root (root reads anything).
  ::chmod(file.c_str(), 0);
  // mkdtemp makes the root folder private to its owner, so another user could not get as far as
  // the key file without this.
  for (const auto& folder : {root, root / "config", root / "config" / "corvane-desktop"}) ::chmod(folder.c_str(), 0755);
  if (::geteuid() == 0) ::chown(file.c_str(), 65534, 65534);
  // The child gives up root for good, so the test process keeps its own rights.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, because after setuid the process may no longer change it. Status 3
    // tells a failed switch from a wrong message, which gives 1.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    // The result travels back as an exit status, since a failed expectation in the child would not
    // reach the parent. _exit skips the test's cleanup, which would otherwise delete the folder
    // while the parent still uses it.
    auto attempt = load_or_create_file_key(file);
    ::_exit(!attempt && attempt.error() == cannot_read(file, "Permission denied") ? 0 : 1);
  }
  int wstatus = 0;
  ::waitpid(child, &wstatus, 0);
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << "no clear permission message";
  EXPECT_EQ(read_file(file), read_file(kept));
  EXPECT_TRUE(broken_keys(file).empty());
}

TEST_F(ProtectTest, AKeyFolderThatCannotBeWrittenSaysWhatToDo) {
  // A file where the folder should be.
  write_file(root / "config" / "corvane-desktop", "not a folder");
  auto sealed = protect_text("secret");
  ASSERT_FALSE(sealed);
  // The reason in parentheses comes after this part and is left out of the comparison.
  EXPECT_EQ(sealed.error().substr(0, sealed.error().find(" (")),
            "The protection key " + (root / "config" / "corvane-desktop" / "protect.key").string() + " cannot be saved");
  EXPECT_NE(sealed.error().find("Make sure the folder " + (root / "config" / "corvane-desktop").string() +
                                " exists and can be written by you"),
            std::string::npos)
      << sealed.error();
}

}  // namespace
}  // namespace corvane::protect
