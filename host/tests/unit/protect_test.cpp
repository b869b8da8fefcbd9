#include "protect/protect.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "test_env.hpp"

namespace corvane::protect {
namespace {

using ProtectTest = corvane::testing::TempHome;

secret_key key_of(std::uint8_t fill) {
  secret_key key{};
  key.fill(fill);
  return key;
}

TEST(Protect, RoundTripAndRefusals) {
  const secret_key key = derive_key(key_of(1), "machine-a");
  for (std::string plain : {std::string(), std::string("bearer-token.abc_DEF~+/="), std::string(5000, 'x')}) {
    auto sealed = seal(key, plain);
    ASSERT_TRUE(sealed);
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
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 32);
  EXPECT_EQ(*unprotect_text(*first), "secret");
}

TEST_F(ProtectTest, RacingFirstUsesAgreeOnOneKey) {
  std::filesystem::path file = root / "config" / "race" / "protect.key";
  std::vector<secret_key> keys(8);
  std::vector<std::thread> threads;
  for (auto& key : keys) {
    threads.emplace_back([&file, &key] {
      auto loaded = load_or_create_file_key(file);
      ASSERT_TRUE(loaded) << loaded.error();
      key = *loaded;
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<secret_key> distinct(keys.begin(), keys.end());
  EXPECT_EQ(distinct.size(), 1u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1) << "no temp files left";
}

TEST_F(ProtectTest, ADamagedOrUnreadableKeyIsReplaced) {
  std::filesystem::path file = root / "config" / "corvane-desktop" / "protect.key";
  auto sealed = protect_text("secret");
  ASSERT_TRUE(sealed) << sealed.error();

  struct Case {
    const char* name;
    std::function<void()> damage;
  };
  const Case cases[] = {
      {"too short", [&] { write_file(file, "short"); }},
      {"too long", [&] { write_file(file, std::string(33, 'k')); }},
      {"empty", [&] { write_file(file, ""); }},
      {"a link", [&] {
         std::filesystem::remove(file);
         write_file(root / "elsewhere", std::string(32, 'k'));
         std::filesystem::create_symlink(root / "elsewhere", file);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.damage();
    // Signing in works again; what the old key protected reads as nothing.
    auto again = protect_text("secret");
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*unprotect_text(*again), "secret");
    EXPECT_FALSE(unprotect_text(*sealed));
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
    EXPECT_EQ(std::filesystem::file_size(file), 32u);
    sealed = again;
  }
  EXPECT_EQ(read_file(root / "elsewhere"), std::string(32, 'k')) << "a link's target is never written";
}

TEST_F(ProtectTest, AKeyFolderThatCannotBeWrittenSaysWhatToDo) {
  // A file where the folder should be.
  write_file(root / "config" / "corvane-desktop", "not a folder");
  auto sealed = protect_text("secret");
  ASSERT_FALSE(sealed);
  EXPECT_EQ(sealed.error().substr(0, sealed.error().find(" (")),
            "The protection key " + (root / "config" / "corvane-desktop" / "protect.key").string() + " cannot be saved");
  EXPECT_NE(sealed.error().find("Make sure the folder " + (root / "config" / "corvane-desktop").string() +
                                " exists and can be written by you"),
            std::string::npos)
      << sealed.error();
}

}  // namespace
}  // namespace corvane::protect
