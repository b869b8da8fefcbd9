// The five commands through the command table, with a fake host whose main thread is the
// test's own loop.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>

#include "core/app_config.hpp"
#include "updater/updater_commands.hpp"

using namespace corvane;
namespace fs = std::filesystem;

namespace {

class FakeHost : public HostContext {
 public:
  Status minimize_window() override { return ok_status(); }
  void toggle_maximize_window(std::function<void(Result<bool>)> done) override { done(false); }
  Result<bool> is_window_maximized() override { return false; }
  Status close_window() override { return ok_status(); }
  void post_to_main(std::function<void()> task) override {
    std::lock_guard lock(m_mutex);
    m_tasks.push_back(std::move(task));
    m_ready.notify_one();
  }
  void emit_event(std::string_view name, const Json& payload) override { events.push_back({std::string(name), payload}); }

  // Runs the named command and the main-thread tasks it posts until it has replied.
  Result<Json> call(std::string_view name, const Json& args = Json::object()) {
    const Command* command = nullptr;
    for (const auto& c : updater_commands())
      if (c.name == name) command = &c;
    if (!command) return fail("no such command");
    std::optional<Result<Json>> answer;
    command->run(*this, args, [&](Result<Json> r) { answer.emplace(std::move(r)); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!answer) {
      std::unique_lock lock(m_mutex);
      if (!m_ready.wait_until(lock, deadline, [&] { return !m_tasks.empty(); })) return fail("no reply in time");
      auto task = std::move(m_tasks.front());
      m_tasks.pop_front();
      lock.unlock();
      task();
    }
    return std::move(*answer);
  }

  std::vector<std::pair<std::string, Json>> events;

 private:
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::deque<std::function<void()>> m_tasks;
};

struct UpdaterCommands : ::testing::Test {
  fs::path home = fs::temp_directory_path() / ("updater-commands-" + std::to_string(::getpid()));
  fs::path file = home / "CorvaneDesktop" / "desktop_updater_settings.json";
  FakeHost host;

  void SetUp() override { ::setenv("LOCALAPPDATA", home.c_str(), 1); }
  void TearDown() override {
    ::unsetenv("LOCALAPPDATA");
    fs::remove_all(home);
  }
};

const std::string kBuiltInFeed = std::string(app_config::service_origin) + "/api/desktop/latest.json";
const char* kBuiltInSource = app_config::updater_public_key.empty() ? "empty" : "bundled";

}  // namespace

TEST_F(UpdaterCommands, SaveLoadAndResetTheDeviceSettings) {
  auto fresh = host.call("load_desktop_updater_settings");
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  EXPECT_EQ((*fresh)["source"], kBuiltInSource);
  EXPECT_EQ((*fresh)["settings"]["feed_url"], kBuiltInFeed);
  EXPECT_EQ((*fresh)["current_version"], std::string(app_config::version));

  Json payload = {{"feed_url", "https://updates.example/latest.json"},
                  {"pubkey", "RWQkey"},
                  {"auto_check_on_launch", false},
                  {"auto_install_on_launch", true}};
  auto saved = host.call("save_desktop_updater_settings", {{"payload", payload}});
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ((*saved)["source"], "saved");
  EXPECT_EQ((*saved)["configured"], true);
  EXPECT_EQ((*saved)["settings"], payload);
  EXPECT_TRUE(fs::exists(file));

  auto loaded = host.call("load_desktop_updater_settings");
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(*loaded, *saved);

  auto reset = host.call("reset_desktop_updater_settings");
  ASSERT_TRUE(reset.ok()) << reset.error();
  EXPECT_EQ((*reset)["source"], kBuiltInSource);
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(UpdaterCommands, SaveRejectsMissingOrMistypedPayload) {
  auto missing = host.call("save_desktop_updater_settings", Json::object());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "invalid args `payload` for command `save_desktop_updater_settings`: command "
            "save_desktop_updater_settings missing required key payload");
  auto text = host.call("save_desktop_updater_settings", {{"payload", "feed"}});
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().rfind("invalid args `payload` for command `save_desktop_updater_settings`: invalid type", 0),
            0u)
      << text.error();
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(UpdaterCommands, CheckAnswersOffTheMainThreadAndRefusesPlainHttp) {
  ASSERT_TRUE(host.call("save_desktop_updater_settings", {{"payload", {{"feed_url", "  "}, {"pubkey", "k"}}}}).ok());
  auto unconfigured = host.call("check_desktop_update");
  ASSERT_TRUE(unconfigured.ok()) << unconfigured.error();
  EXPECT_EQ((*unconfigured)["configured"], false);
  EXPECT_EQ((*unconfigured)["available"], false);
  EXPECT_EQ((*unconfigured)["source"], "saved");

  std::string key = "RWQTYV3pOmFz8TV/hR8OQz7mbWmCbQTHB8VQ28RsX4wpszU9xw9R2mzd";
  ASSERT_TRUE(host.call("save_desktop_updater_settings",
                        {{"payload", {{"feed_url", "http://127.0.0.1:9/api/desktop/latest.json"}, {"pubkey", key}}}})
                  .ok());
  auto plain = host.call("check_desktop_update");
  ASSERT_FALSE(plain.ok());
  EXPECT_NE(plain.error().find("plain HTTP"), std::string::npos) << plain.error();

  auto install = host.call("install_desktop_update");
  ASSERT_TRUE(install.ok()) << install.error();
  EXPECT_EQ((*install)["success"], false);
  EXPECT_NE((*install)["message"].get<std::string>().find("plain HTTP"), std::string::npos) << *install;
}
