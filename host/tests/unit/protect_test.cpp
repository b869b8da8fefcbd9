#include "protect/protect.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

TEST_F(ProtectTest, DamagedKeyFileIsAFailureNotACrash) {
  std::filesystem::path file = root / "config" / "corvane-desktop" / "protect.key";
  write_file(file, "short");
  EXPECT_FALSE(protect_text("secret"));
}

}  // namespace
}  // namespace corvane::protect
