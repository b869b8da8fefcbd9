#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "updater/settings.hpp"

using namespace corvane::updater;
namespace fs = std::filesystem;

namespace {

struct SettingsFile : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("updater-settings-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path file = dir / "CorvaneDesktop" / kSettingsFileName;
  builtin_config builtin{"https://api.corvane.app/api/desktop/latest.json", "RWQkey", "passive", "0.1.0"};

  void TearDown() override { fs::remove_all(dir); }
};

}  // namespace

TEST(UpdaterSettings, NormalizesAnyValueLikeThePage) {
  struct Case {
    const char* json;
    updater_settings want;
  };
  const Case cases[] = {
      {"null", {"", "", true, false}},
      {"[1]", {"", "", true, false}},
      {"{}", {"", "", true, false}},
      {R"({"feed_url":"https://f","pubkey":"k","auto_check_on_launch":false,"auto_install_on_launch":true})",
       {"https://f", "k", false, true}},
      {R"({"feed_url":5,"pubkey":null,"auto_check_on_launch":null,"auto_install_on_launch":"yes"})",
       {"", "", false, true}},
      {R"({"auto_check_on_launch":0,"auto_install_on_launch":""})", {"", "", false, false}},
      {R"({"auto_check_on_launch":"false","auto_install_on_launch":{}})", {"", "", true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto s = normalize_settings(corvane::json::parse(c.json));
    EXPECT_EQ(s.feed_url, c.want.feed_url);
    EXPECT_EQ(s.pubkey, c.want.pubkey);
    EXPECT_EQ(s.auto_check_on_launch, c.want.auto_check_on_launch);
    EXPECT_EQ(s.auto_install_on_launch, c.want.auto_install_on_launch);
  }
}

TEST_F(SettingsFile, SourceFollowsWhatIsInForce) {
  // Nothing saved: the compiled-in feed and key.
  auto bundled = load_settings(file, builtin);
  EXPECT_EQ(bundled.source, "bundled");
  EXPECT_EQ(bundled.settings.feed_url, builtin.feed_url);
  EXPECT_EQ(bundled.settings.pubkey, "RWQkey");
  EXPECT_TRUE(bundled.settings.auto_check_on_launch);

  // A build without a key has nothing usable.
  builtin_config keyless = builtin;
  keyless.pubkey = "";
  EXPECT_EQ(load_settings(file, keyless).source, "empty");

  // Saved settings win, even blank ones, and the state says whether they are usable.
  ASSERT_TRUE(save_settings(file, {"https://feed.example/latest.json", "  ", false, true}).ok());
  auto saved = load_settings(file, builtin);
  EXPECT_EQ(saved.source, "saved");
  EXPECT_EQ(saved.settings.feed_url, "https://feed.example/latest.json");
  EXPECT_FALSE(saved.settings.auto_check_on_launch);
  EXPECT_TRUE(saved.settings.auto_install_on_launch);
  auto state = updater_state(saved, "0.1.0");
  EXPECT_EQ(state["configured"], false);
  EXPECT_EQ(state["current_version"], "0.1.0");
  EXPECT_EQ(state["source"], "saved");
  EXPECT_EQ(state["settings"]["pubkey"], "  ");

  // Reset removes the file; resetting again is fine.
  ASSERT_TRUE(reset_settings(file).ok());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(reset_settings(file).ok());
  EXPECT_EQ(load_settings(file, builtin).source, "bundled");
}

TEST_F(SettingsFile, UnreadableFileFallsBackToTheBuiltInConfiguration) {
  fs::create_directories(file.parent_path());
  for (const char* text : {"{\"feed_url\":", "[]", ""}) {
    SCOPED_TRACE(text);
    std::ofstream(file) << text;
    EXPECT_EQ(load_settings(file, builtin).source, "bundled");
  }
  // Saving over a broken file repairs it.
  ASSERT_TRUE(save_settings(file, {"https://f", "k", true, false}).ok());
  EXPECT_EQ(load_settings(file, builtin).source, "saved");
}
