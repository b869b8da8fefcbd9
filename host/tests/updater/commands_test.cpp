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

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "commands/command_table.hpp"
#include "core/app_config.hpp"
#include "updater/minisign.hpp"
#include "updater/run_state.hpp"

using namespace corvane;
namespace fs = std::filesystem;

namespace {

// The main thread's queue; it outlives the fake host, as GLib's loop outlives the real one.
struct main_queue {
  // Guards `tasks`: the lifeline's post function pushes here from whichever thread posts, while
  // the test's thread pops.
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::function<void()>> tasks;
};

// Tasks posted through the lifeline land in the shared queue and run only when the test pumps it
// in `call`. A test that leaves the queue alone therefore sees exactly what a command does before
// the main loop gets a turn.
class fake_host : public host_context {
 public:
  fake_host() {
    // The post function captures the queue itself, not `this`, so a worker that posts during or
    // after the host's destruction still has a live queue to push into. `m_queue` is ready at this
    // point because its default initialiser runs before the constructor body.
    m_lifeline = std::make_shared<lifeline>([queue = m_queue](std::function<void()> task) {
      std::lock_guard lock(queue->mutex);
      queue->tasks.push_back(std::move(task));
      queue->ready.notify_one();
    });
  }
  // Shutting the lifeline down is what cuts workers off from the host. The last test relies on it:
  // tasks still queued afterwards must not deliver a reply.
  ~fake_host() override { m_lifeline->shut_down(); }

  status minimize_window() override { return ok_status(); }
  void toggle_maximize_window(std::function<void(result<bool>)> done) override { done(false); }
  result<bool> is_window_maximized() override { return false; }
  status close_window() override { return ok_status(); }
  void post_to_main(std::function<void()> task) override { m_lifeline->post(std::move(task)); }
  std::shared_ptr<lifeline> worker_lifeline() override { return m_lifeline; }
  void emit_event(std::string_view name, const json& payload) override { events.push_back({std::string(name), payload}); }
  std::shared_ptr<updater::run_state> updater_state() override { return m_updater; }
  // Records the question whatever the answer will be, then answers within the same call. A test
  // sets `confirm_answer` before it dispatches the command and reads `questions` afterwards.
  void confirm_update_key(const update_key_question& question, std::function<void(bool)> answer) override {
    questions.push_back(question);
    answer(confirm_answer);
  }

  // Runs the named command and the main-thread tasks it posts until it has replied.
  result<json> call(std::string_view name, const json& args = json::object()) {
    // Stays empty until the reply arrives. The reply may come inside `dispatch` itself, in which
    // case the loop below is not entered, or from a task that the loop runs.
    std::optional<result<json>> answer;
    dispatch(*this, name, args, [&](result<json> r) { answer.emplace(std::move(r)); });
    // Fixed once, outside the loop, so the 30 seconds bound all the waits of one call together and
    // do not start afresh with each task.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!answer) {
      std::unique_lock lock(m_queue->mutex);
      // The predicate is checked under the lock before sleeping, so a task queued before this wait
      // began is found even though its notification has already passed.
      if (!m_queue->ready.wait_until(lock, deadline, [&] { return !m_queue->tasks.empty(); }))
        return fail("no reply in time");
      auto task = std::move(m_queue->tasks.front());
      m_queue->tasks.pop_front();
      // The task must run without the lock. It may post a further task, which takes this same
      // non-recursive mutex and would deadlock.
      lock.unlock();
      task();
    }
    return std::move(*answer);
  }

  // Lets a test keep the queue after the host is gone and look at what was left in it.
  std::shared_ptr<main_queue> queue() const { return m_queue; }

  std::vector<std::pair<std::string, json>> events;
  std::vector<update_key_question> questions;
  // False means that an install which asks about its key is declined unless the test says
  // otherwise.
  bool confirm_answer = false;

 private:
  std::shared_ptr<main_queue> m_queue = std::make_shared<main_queue>();
  std::shared_ptr<lifeline> m_lifeline;
  // Held by shared pointer, so a test can still read the state once the host has been destroyed.
  std::shared_ptr<updater::run_state> m_updater = std::make_shared<updater::run_state>();
};

// Gives each test a fake host and a settings folder of its own under the temporary directory, so
// the commands neither read nor overwrite the settings of the person running the tests.
struct UpdaterCommands : ::testing::Test {
  // The process id keeps test programs running at the same time apart. Tests in one process share
  // the folder, which is why `TearDown` has to empty it.
  fs::path home = fs::temp_directory_path() / ("updater-commands-" + std::to_string(::getpid()));
  fs::path file = home / "CorvaneDesktop" / "desktop_updater_settings.json";
  fake_host host;

  // The last argument replaces a value that is already set. The commands look the folder up when
  // they run, which is after this, although `host` was constructed earlier.
  void SetUp() override { ::setenv("LOCALAPPDATA", home.c_str(), 1); }
  void TearDown() override {
    ::unsetenv("LOCALAPPDATA");
    // A test that saved nothing has no folder here; `remove_all` accepts a missing path.
    fs::remove_all(home);
  }
};

const std::string kBuiltInFeed = std::string(app_config::service_origin) + "/api/desktop/latest.json";
// The expected source depends on whether the build carries a public key, so the tests hold for
// builds with and without one.
const char* kBuiltInSource = app_config::updater_public_key.empty() ? "empty" : "bundled";

}  // namespace

// Follows one settings file through its life: absent, written, read back and deleted. The source
// named in the answer tells which stage is in force.
TEST_F(UpdaterCommands, SaveLoadAndResetTheDeviceSettings) {
  auto fresh = host.call("load_desktop_updater_settings");
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  EXPECT_EQ((*fresh)["source"], kBuiltInSource);
  EXPECT_EQ((*fresh)["settings"]["feed_url"], kBuiltInFeed);
  EXPECT_EQ((*fresh)["current_version"], std::string(app_config::version));

  // Sets all four settings, so the answer can be compared with the payload as a whole and a
  // dropped or renamed member shows up.
  json payload = {{"feed_url", "https://updates.example/latest.json"},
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
  // Saving and loading must give the same answer, including the source and not only the settings.
  EXPECT_EQ(*loaded, *saved);

  auto reset = host.call("reset_desktop_updater_settings");
  ASSERT_TRUE(reset.ok()) << reset.error();
  EXPECT_EQ((*reset)["source"], kBuiltInSource);
  // Resetting removes the file rather than writing the defaults into it, so a later load falls
  // back to the built-in values.
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(UpdaterCommands, SaveRejectsMissingOrMistypedPayload) {
  auto missing = host.call("save_desktop_updater_settings", json::object());
  ASSERT_FALSE(missing.ok());
  // The whole text is compared here, so the wording is part of what the command promises its
  // caller.
  EXPECT_EQ(missing.error(),
            "invalid args `payload` for command `save_desktop_updater_settings`: command "
            "save_desktop_updater_settings missing required key payload");
  auto text = host.call("save_desktop_updater_settings", {{"payload", "feed"}});
  ASSERT_FALSE(text.ok());
  // `rfind(text, 0) == 0` means "starts with". Only the beginning is fixed; the description of the
  // wrong type that follows may vary.
  EXPECT_EQ(text.error().rfind("invalid args `payload` for command `save_desktop_updater_settings`: invalid type", 0),
            0u)
      << text.error();
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(UpdaterCommands, CheckAnswersOffTheMainThreadAndRefusesPlainHttp) {
  // A blank feed address leaves the built-in one in force.
  auto blank = host.call("save_desktop_updater_settings", {{"payload", {{"feed_url", "  "}, {"pubkey", "k"}}}});
  ASSERT_TRUE(blank.ok()) << blank.error();
  // The answer shows the address in force, not the two spaces that were sent, while the source
  // still counts as saved.
  EXPECT_EQ((*blank)["settings"]["feed_url"], kBuiltInFeed);
  EXPECT_EQ((*blank)["source"], "saved");

  // Nothing has to listen on port 9: the expected failure is about the scheme of the address, not
  // about a connection.
  std::string key = "RWQTYV3pOmFz8TV/hR8OQz7mbWmCbQTHB8VQ28RsX4wpszU9xw9R2mzd";
  ASSERT_TRUE(host.call("save_desktop_updater_settings",
                        {{"payload", {{"feed_url", "http://127.0.0.1:9/api/desktop/latest.json"}, {"pubkey", key}}}})
                  .ok());
  auto plain = host.call("check_desktop_update");
  ASSERT_FALSE(plain.ok());
  EXPECT_NE(plain.error().find("plain HTTP"), std::string::npos) << plain.error();

  // The two commands report the same problem differently. The check fails as a command, while the
  // install replies normally with `success` false and the reason in `message`. `confirm_answer` is
  // still false, so meeting the plain-HTTP message also shows that the key question did not stop
  // this install.
  auto install = host.call("install_desktop_update");
  ASSERT_TRUE(install.ok()) << install.error();
  EXPECT_EQ((*install)["success"], false);
  EXPECT_NE((*install)["message"].get<std::string>().find("plain HTTP"), std::string::npos) << *install;
}

TEST_F(UpdaterCommands, InstallingWithAKeyOtherThanTheBuiltInOneAsksThePersonFirst) {
  const std::string other = "RWSZibB9rEZgP77H48/Y6MORHCw2glKVKC/Zxi+i7HkqgdU+yoLQZu6M";
  const std::string feed = "http://127.0.0.1:9/api/desktop/latest.json";
  auto builtin = updater::parse_minisign_public_key(app_config::updater_public_key);
  // A build without a usable built-in key expects an empty id in the question, and the last part
  // of this test is then skipped.
  std::string builtin_id = builtin ? updater::key_id_text(*builtin) : "";

  auto saved = host.call("save_desktop_updater_settings", {{"payload", {{"feed_url", feed}, {"pubkey", other}}}});
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ((*saved)["builtin_key"], false);
  // The same id must come back in the question below, so the person confirms the key that the
  // settings show.
  EXPECT_EQ((*saved)["pubkey_id"], "3F6046AC7DB08999");

  // Declined: nothing is fetched, and the answer says why.
  auto declined = host.call("install_desktop_update");
  ASSERT_TRUE(declined.ok()) << declined.error();
  EXPECT_EQ((*declined)["success"], false);
  EXPECT_NE((*declined)["message"].get<std::string>().find("was not confirmed"), std::string::npos) << *declined;
  ASSERT_EQ(host.questions.size(), 1u);
  EXPECT_EQ(host.questions[0].settings_key_id, "3F6046AC7DB08999");
  EXPECT_EQ(host.questions[0].builtin_key_id, builtin_id);

  // Confirmed: the install goes on (and meets the plain-HTTP feed).
  host.confirm_answer = true;
  auto confirmed = host.call("install_desktop_update");
  ASSERT_TRUE(confirmed.ok()) << confirmed.error();
  EXPECT_NE((*confirmed)["message"].get<std::string>().find("plain HTTP"), std::string::npos) << *confirmed;
  // Asked a second time: an answer holds for one install and is not remembered for the next.
  EXPECT_EQ(host.questions.size(), 2u);

  // With the built-in key nobody is asked.
  if (builtin) {
    ASSERT_TRUE(host.call("save_desktop_updater_settings",
                          {{"payload", {{"feed_url", feed}, {"pubkey", std::string(app_config::updater_public_key)}}}})
                    .ok());
    auto plain = host.call("install_desktop_update");
    ASSERT_TRUE(plain.ok()) << plain.error();
    // The count is the proof here. `confirm_answer` is still true, so the message alone could not
    // tell a skipped question from a confirmed one.
    EXPECT_EQ(host.questions.size(), 2u);
  }
}

// A server that takes the connection and then never says a word: the TLS handshake hangs.
struct SilentServer {
  // The socket is never accepted from. Once it listens, the kernel completes incoming connections
  // by itself, so a client connects and then waits for bytes that do not come.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int port = 0;
  SilentServer() {
    // Zeroed, so the port is 0 and the kernel picks a free one; `getsockname` reads it back below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // On failure `port` stays 0, which the test checks before using the server.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 4) != 0) return;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
  }
  ~SilentServer() { ::close(fd); }
};

// Destroys a host while its workers are blocked on the network, then checks that they end soon,
// that their late tasks do nothing and that the install flag is released.
TEST_F(UpdaterCommands, WorkersOutlivingTheHostStopAndTouchNothing) {
  auto server = std::make_unique<SilentServer>();
  ASSERT_NE(server->port, 0);
  std::string key = "RWQTYV3pOmFz8TV/hR8OQz7mbWmCbQTHB8VQ28RsX4wpszU9xw9R2mzd";
  std::string feed = "https://127.0.0.1:" + std::to_string(server->port) + "/api/desktop/latest.json";
  // Saved through the fixture's host. The second host finds the same settings because both use the
  // same folder.
  ASSERT_TRUE(host.call("save_desktop_updater_settings", {{"payload", {{"feed_url", feed}, {"pubkey", key}}}}).ok());

  // The window closes while a check and an install wait on the stalled server.
  auto closing = std::make_unique<fake_host>();
  // These shared pointers are taken while the host exists; after `closing.reset()` they are the
  // only way to reach its lifeline, queue and state.
  auto life = closing->worker_lifeline();
  auto queue = closing->queue();
  auto state = closing->updater_state();
  int replies = 0;
  for (std::string_view name : {"check_desktop_update", "install_desktop_update"})
    dispatch(*closing, name, json::object(), [&replies](result<json>) { ++replies; });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let both reach the server
  // One install at a time: a second one is refused at once while the first is under way.
  std::optional<result<json>> second;
  // Nothing pumps this queue, so `second` can only be filled if the refusal is given inside
  // `dispatch` itself.
  dispatch(*closing, "install_desktop_update", json::object(), [&second](result<json> r) { second.emplace(std::move(r)); });
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->ok());
  EXPECT_EQ(second->error(), "An update is already being installed.");
  closing.reset();

  // The transfers give up on their own rather than waiting for the server's time-outs.
  EXPECT_TRUE(life->wait_for_workers(std::chrono::seconds(10)));
  // What they posted after the host went is dropped, not run against the freed host.
  std::deque<std::function<void()>> left;
  {
    // The tasks are moved out under the lock and run without it, since a task may post again.
    std::lock_guard lock(queue->mutex);
    left.swap(queue->tasks);
  }
  // Without at least one leftover task, the zero replies below would prove nothing.
  EXPECT_FALSE(left.empty());
  for (auto& task : left) task();
  EXPECT_EQ(replies, 0);

  // Installing is possible again once the stopped install has ended.
  EXPECT_FALSE(state->installing);
}
