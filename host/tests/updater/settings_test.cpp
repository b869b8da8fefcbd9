/*
 * Checks how updater settings are normalized from JSON, stored in a file, merged with the values
 * built into the program and reported to the page. The file tests write settings through
 * save_settings or by hand, then read them with load_settings, which returns the merged values
 * with a source of "bundled", "saved" or "empty". That result goes on to updater_state or
 * launch_install_settings, and both take the built-in configuration again to compare or substitute
 * the key. Passing a changed copy of that configuration plays the part of another build reading
 * the same file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "updater/settings.hpp"

using namespace corvane::updater;
namespace fs = std::filesystem;

using corvane::json;

namespace {

// The development key (ID F173613AE95D6113) and the test signer's key (ID 3F6046AC7DB08999).
const std::string kBuiltinKey = "RWQTYV3pOmFz8TV/hR8OQz7mbWmCbQTHB8VQ28RsX4wpszU9xw9R2mzd";
const std::string kOtherKey = "RWSZibB9rEZgP77H48/Y6MORHCw2glKVKC/Zxi+i7HkqgdU+yoLQZu6M";
// The development key file's text, base64-encoded: the form the build setting takes.
const std::string kBuiltinKeyFile = "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRjE3MzYxM0FFOTVENjExMwpSV1FUWVYzcE9tRno4VFYvaFI4T1F6N21iV21DYlFUSEI4VlEyOFJzWDR3cHN6VTl4dzlSMm16ZAo=";

struct SettingsFile : ::testing::Test {
  // The process ID and test name keep test processes that run at the same time out of each other's
  // files.
  fs::path dir = fs::temp_directory_path() / ("updater-settings-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // Neither parent directory exists at the start. save_settings has to create them, while a test
  // that writes the file with ofstream must call create_directories first, or the write fails
  // without a sound.
  fs::path file = dir / "CorvaneDesktop" / kSettingsFileName;
  builtin_config builtin{"https://api.corvane.app/api/desktop/latest.json", kBuiltinKey, "passive", "0.1.0"};

  // Reads the raw file instead of going through load_settings, so a test sees which members were
  // written before the built-in values are filled in.
  json stored() {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str());
  }

  void TearDown() override { fs::remove_all(dir); }
};

}  // namespace

TEST(UpdaterSettings, NormalizesAnyValueLikeThePage) {
  struct Case {
    const char* json;
    updater_settings want;
  };
  // A missing member takes its default (check on, install off), and so does everything when the
  // value is not an object. A switch that is present goes by JavaScript truthiness: null, 0 and ""
  // are false, while "yes", {} and even the text "false" are true. A feed or key that is not text
  // becomes empty.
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
  EXPECT_EQ(bundled.settings.pubkey, kBuiltinKey);
  EXPECT_TRUE(bundled.settings.auto_check_on_launch);

  // A build without a key has nothing usable.
  builtin_config keyless = builtin;
  keyless.pubkey = "";
  // The feed URL is still set here, so a missing key alone is enough to make the source "empty".
  EXPECT_EQ(load_settings(file, keyless).source, "empty");

  // Saved settings win member by member; a blank key leaves the built-in one in force.
  ASSERT_TRUE(save_settings(file, {"https://feed.example/latest.json", "  ", false, true}, builtin).ok());
  auto saved = load_settings(file, builtin);
  EXPECT_EQ(saved.source, "saved");
  EXPECT_EQ(saved.settings.feed_url, "https://feed.example/latest.json");
  // The key was saved as two spaces, so blank means empty after trimming, not just zero length.
  EXPECT_EQ(saved.settings.pubkey, kBuiltinKey);
  EXPECT_FALSE(saved.settings.auto_check_on_launch);
  EXPECT_TRUE(saved.settings.auto_install_on_launch);
  auto state = updater_state(saved, builtin);
  EXPECT_EQ(state["configured"], true);
  EXPECT_EQ(state["current_version"], "0.1.0");
  EXPECT_EQ(state["source"], "saved");
  EXPECT_EQ(state["settings"]["pubkey"], kBuiltinKey);
  EXPECT_EQ(state["builtin_key"], true);

  // Reset removes the file; resetting again is fine.
  ASSERT_TRUE(reset_settings(file).ok());
  EXPECT_FALSE(fs::exists(file));
  // The file is already gone at this point, and a missing file must count as success.
  EXPECT_TRUE(reset_settings(file).ok());
  EXPECT_EQ(load_settings(file, builtin).source, "bundled");
}

TEST_F(SettingsFile, UnreadableFileFallsBackToTheBuiltInConfiguration) {
  fs::create_directories(file.parent_path());
  // Three kinds of damage: JSON cut off in the middle, valid JSON that is not an object, and an
  // empty file. Opening the ofstream truncates, so no text is left over from the round before.
  for (const char* text : {"{\"feed_url\":", "[]", ""}) {
    SCOPED_TRACE(text);
    std::ofstream(file) << text;
    EXPECT_EQ(load_settings(file, builtin).source, "bundled");
  }
  // Saving over a broken file repairs it.
  ASSERT_TRUE(save_settings(file, {"https://f", "k", true, false}, builtin).ok());
  EXPECT_EQ(load_settings(file, builtin).source, "saved");
}

TEST_F(SettingsFile, OnlyWhatTheUserChangedIsStoredAndALaterBuildsValuesTakeEffect) {
  // The page sends the whole form, built-in values included: only the key differs.
  ASSERT_TRUE(save_settings(file, {builtin.feed_url, "  " + kOtherKey + "\n", true, false}, builtin).ok());
  // Comparing the whole object also proves what is absent: the feed and both switches equal the
  // build's values and are left out. The key has lost the spaces and newline around it.
  EXPECT_EQ(stored(), json({{"pubkey", kOtherKey}}));

  // A later build moves its feed: the device follows it, and keeps its own key.
  builtin_config later = builtin;
  // This works because the save above left the feed out of the file. Had it stored the whole form,
  // the old address would count as the user's choice and hide the new one.
  later.feed_url = "https://downloads.corvane.app/latest.json";
  auto in_force = load_settings(file, later);
  EXPECT_EQ(in_force.source, "saved");
  EXPECT_EQ(in_force.settings.feed_url, later.feed_url);
  EXPECT_EQ(in_force.settings.pubkey, kOtherKey);

  // The same key in another form (the base64 of the key file) is the built-in key: nothing to store.
  ASSERT_TRUE(save_settings(file, {"", kBuiltinKeyFile, true, false}, builtin).ok());
  // The earlier save left a file holding the other key. With nothing left that differs from the
  // build, saving must remove that file, or the old key would stay in force.
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(load_settings(file, builtin).source, "bundled");
}

TEST_F(SettingsFile, BlankOrMissingMembersFallBackToTheBuiltInValuesOneByOne) {
  fs::create_directories(file.parent_path());
  struct Case {
    const char* text;
    const char* source;
    std::string feed_url, pubkey;
    bool check, install;
  };
  // The source depends on whether a usable member remains, not on whether the file exists: blank
  // texts alone still give "bundled", while one switch is enough for "saved". In the last row the
  // null key counts as missing, and the switch set to false makes the source "saved".
  const Case cases[] = {
      {R"({"feed_url":"  ","pubkey":""})", "bundled", builtin.feed_url, kBuiltinKey, true, false},
      {R"({"feed_url":"https://other/latest.json"})", "saved", "https://other/latest.json", kBuiltinKey, true, false},
      {R"({"pubkey":"x"})", "saved", builtin.feed_url, "x", true, false},
      {R"({"auto_install_on_launch":true})", "saved", builtin.feed_url, kBuiltinKey, true, true},
      {R"({"auto_check_on_launch":false,"pubkey":null})", "saved", builtin.feed_url, kBuiltinKey, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Written directly because save_settings would trim the values and drop those equal to the
    // build's, so some of these files would never reach load_settings as they stand.
    std::ofstream(file) << c.text;
    auto in_force = load_settings(file, builtin);
    EXPECT_EQ(in_force.source, c.source);
    EXPECT_EQ(in_force.settings.feed_url, c.feed_url);
    EXPECT_EQ(in_force.settings.pubkey, c.pubkey);
    EXPECT_EQ(in_force.settings.auto_check_on_launch, c.check);
    EXPECT_EQ(in_force.settings.auto_install_on_launch, c.install);
  }
}

TEST_F(SettingsFile, InstallsAtLaunchUseOnlyTheBuiltInKey) {
  ASSERT_TRUE(save_settings(file, {"https://other/latest.json", kOtherKey, true, true}, builtin).ok());
  auto in_force = load_settings(file, builtin);
  // Makes sure the saved key is in force for ordinary use. Without this, finding the built-in key
  // below would prove nothing about the swap.
  ASSERT_EQ(in_force.settings.pubkey, kOtherKey);
  // The saved feed is kept but its key is replaced, so an install at launch from the user's feed
  // is still held to the key built into the program.
  auto launch = launch_install_settings(in_force, builtin);
  ASSERT_TRUE(launch.has_value());
  EXPECT_EQ(launch->settings.pubkey, kBuiltinKey);
  EXPECT_EQ(launch->settings.feed_url, "https://other/latest.json");

  // No launch install without the switch, nor in a build without a key.
  ASSERT_TRUE(save_settings(file, {"", kOtherKey, true, false}, builtin).ok());
  EXPECT_FALSE(launch_install_settings(load_settings(file, builtin), builtin).has_value());
  builtin_config keyless = builtin;
  keyless.pubkey = "";
  // The switch is on and a key is saved, so the missing built-in key is the one reason left to
  // refuse. The saved key must not step in for it.
  ASSERT_TRUE(save_settings(file, {"", kOtherKey, true, true}, keyless).ok());
  EXPECT_FALSE(launch_install_settings(load_settings(file, keyless), keyless).has_value());
}

TEST_F(SettingsFile, TheStateTellsWhetherTheBuiltInKeyIsInForce) {
  auto builtin_state = updater_state(load_settings(file, builtin), builtin);
  EXPECT_EQ(builtin_state["builtin_key"], true);
  EXPECT_EQ(builtin_state["pubkey_id"], "F173613AE95D6113");
  EXPECT_EQ(builtin_state["builtin_pubkey_id"], "F173613AE95D6113");

  ASSERT_TRUE(save_settings(file, {"", kOtherKey, true, false}, builtin).ok());
  auto other = updater_state(load_settings(file, builtin), builtin);
  // The flag and pubkey_id follow the key in force, while builtin_pubkey_id stays the same, so the
  // page can show both.
  EXPECT_EQ(other["builtin_key"], false);
  EXPECT_EQ(other["pubkey_id"], "3F6046AC7DB08999");
  EXPECT_EQ(other["builtin_pubkey_id"], "F173613AE95D6113");

  // A key that does not parse has no ID.
  ASSERT_TRUE(save_settings(file, {"", "not a key", true, false}, builtin).ok());
  // save_settings accepts text that is not a key, so the state has to cope with one: the ID is
  // null and the call does not fail.
  EXPECT_EQ(updater_state(load_settings(file, builtin), builtin)["pubkey_id"], nullptr);
}
