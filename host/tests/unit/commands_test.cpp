/*
 * Sends named commands with JSON arguments through dispatch to a scripted host, then checks the
 * reply, the error text and what happened to the host or the vault file. Most of the tests go
 * through call(), which works for commands that answer before dispatch returns; the maximize
 * toggle answers later, so its test calls dispatch itself and releases the answer by hand. Vault
 * tests plant or save a record under the fixture's temporary root and read it back with further
 * commands. The last tests compare the command table with the list in the page's source, then run
 * the handlers against the argument names in that table.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <vector>

#include "commands/command_table.hpp"
#include "test_env.hpp"
#include "updater/run_state.hpp"
#include "vault/vault.hpp"

namespace corvane {
namespace {

// Records what the handlers ask for instead of driving a real window, so a test reads the counters
// and flags afterwards.
class fake_host : public host_context {
 public:
  status minimize_window() override {
    ++minimized;
    return ok_status();
  }
  void toggle_maximize_window(std::function<void(result<bool>)> done) override {
    // Like the window system: the answer comes later.
    maximized = !maximized;
    // Reads `maximized` when it is run, not when it is stored, and holds a bare `this`, so the
    // host must outlive it. There is one slot: a second toggle before later() runs would replace
    // the first callback, which would then go unanswered.
    later = [this, done] { done(maximized); };
  }
  result<bool> is_window_maximized() override { return maximized; }
  status close_window() override {
    closed = true;
    return ok_status();
  }
  // Runs the task on the spot, so a handler that posts its reply to the main thread has still
  // answered by the time dispatch returns, as call() needs.
  void post_to_main(std::function<void()> task) override { task(); }
  void emit_event(std::string_view, const json&) override {}
  std::shared_ptr<updater::run_state> updater_state() override { return m_updater; }

  int minimized = 0;
  bool maximized = false;
  bool closed = false;
  std::function<void()> later;

 private:
  // One state for the life of the host, so what one command changes in it is seen by the next
  // command on the same host.
  std::shared_ptr<updater::run_state> m_updater = std::make_shared<updater::run_state>();
};

// A command that succeeds without a result answers JSON null, which is a filled `value` holding
// null. An empty `value` means an error or no reply yet, and `replied` tells those two apart.
struct Outcome {
  bool replied = false;
  std::optional<json> value;
  std::string error;
};

// Returns a copy of the outcome as it stands when dispatch returns; a later reply would not show
// in it. The callback shares ownership of the original, so a late call still writes to live
// memory.
Outcome call(host_context& host, std::string_view name, const char* args) {
  auto outcome = std::make_shared<Outcome>();
  dispatch(host, name, json::parse(args), [outcome](result<json> result) {
    EXPECT_FALSE(outcome->replied) << "replied twice";
    outcome->replied = true;
    if (result) outcome->value = *result;
    else outcome->error = result.error();
  });
  return *outcome;
}

using CommandsTest = testing::TempHome;

// Pins the full error texts. A missing key and a null value give different messages, and a fault
// inside the payload, such as a null token, is reported under `payload`. Types are not converted:
// neither "true" nor 1 passes for a boolean. Command names are matched with their case, so
// Load_Session_Vault is unknown.
TEST_F(CommandsTest, RejectionTexts) {
  fake_host host;
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  };
  const Case cases[] = {
      {"save_session_vault", "{}",
       "invalid args `payload` for command `save_session_vault`: command save_session_vault missing required key "
       "payload"},
      {"save_session_vault", R"({"payload":{"token":null}})",
       "invalid args `payload` for command `save_session_vault`: invalid type: null, expected a string"},
      {"save_session_vault", R"({"payload":"x"})",
       "invalid args `payload` for command `save_session_vault`: invalid type: string \"x\", expected struct "
       "SessionVaultPayload"},
      {"clear_session_vault", "{}",
       "invalid args `preserveDeviceId` for command `clear_session_vault`: command clear_session_vault missing "
       "required key preserveDeviceId"},
      {"clear_session_vault", R"({"preserveDeviceId":"true"})",
       "invalid args `preserveDeviceId` for command `clear_session_vault`: invalid type: string \"true\", expected a "
       "boolean"},
      {"clear_session_vault", R"({"preserveDeviceId":1})",
       "invalid args `preserveDeviceId` for command `clear_session_vault`: invalid type: integer `1`, expected a "
       "boolean"},
      {"protect_secret", "{}",
       "invalid args `text` for command `protect_secret`: command protect_secret missing required key text"},
      {"protect_secret", R"({"text":null})",
       "invalid args `text` for command `protect_secret`: invalid type: null, expected a string"},
      {"unprotect_secret", R"({"text":7})",
       "invalid args `text` for command `unprotect_secret`: invalid type: integer `7`, expected a string"},
      {"check_nothing", "{}", "Command check_nothing not found"},
      {"Load_Session_Vault", "{}", "Command Load_Session_Vault not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    auto outcome = call(host, c.command, c.args);
    ASSERT_TRUE(outcome.replied);
    // The streamed message is evaluated just when the check fails, which is when `value` is set
    // and can be dereferenced.
    EXPECT_FALSE(outcome.value) << outcome.value->dump();
    EXPECT_EQ(outcome.error, c.error);
  }
}

TEST_F(CommandsTest, SecretProtectionRoundTripsForThisUserOnly) {
  fake_host host;
  const std::string secret = "sk_live_51H\"quoted\" ünïcode";
  // The dumped string is a temporary that lives until the end of the full statement, so its
  // c_str() stays valid for the whole call. Building the arguments with json also escapes the
  // quotes in the secret.
  auto sealed = call(host, "protect_secret", json({{"text", secret}}).dump().c_str());
  ASSERT_TRUE(sealed.value) << sealed.error;
  ASSERT_TRUE(sealed.value->is_string());
  const std::string text = sealed.value->get<std::string>();
  EXPECT_EQ(text.find("sk_live"), std::string::npos);
  EXPECT_NE(call(host, "protect_secret", json({{"text", secret}}).dump().c_str()).value, sealed.value)
      << "a fresh nonce every time";
  auto opened = call(host, "unprotect_secret", json({{"text", text}}).dump().c_str());
  ASSERT_TRUE(opened.value) << opened.error;
  EXPECT_EQ(*opened.value, secret);

  // Empty stays empty both ways, without touching the key.
  EXPECT_EQ(*call(host, "protect_secret", R"({"text":""})").value, "");
  EXPECT_EQ(*call(host, "unprotect_secret", R"({"text":""})").value, "");

  // The middle character becomes B if it was A and A otherwise, so the text differs from the
  // original whatever stood there, while its length stays the same.
  std::string damaged = text;
  damaged[damaged.size() / 2] = damaged[damaged.size() / 2] == 'A' ? 'B' : 'A';
  // Three kinds of bad input: one changed character, characters that do not belong in the
  // encoding, and a text cut off after 12 characters. They must be answered with an error, not
  // left without a reply.
  for (const std::string& bad : {damaged, std::string("not base64!"), text.substr(0, 12)}) {
    SCOPED_TRACE(bad);
    auto refused = call(host, "unprotect_secret", json({{"text", bad}}).dump().c_str());
    ASSERT_TRUE(refused.replied);
    EXPECT_FALSE(refused.value);
    EXPECT_FALSE(refused.error.empty());
  }

  // Another user's key (another key file) cannot open it.
  setenv("XDG_CONFIG_HOME", (root / "other-user").c_str(), 1);
  // Host and text are the same as before and just the configuration folder differs, so this also
  // shows that the key is looked up at the time of the call and not remembered from the earlier
  // ones.
  auto foreign = call(host, "unprotect_secret", json({{"text", text}}).dump().c_str());
  EXPECT_FALSE(foreign.value);
  EXPECT_EQ(foreign.error, "The protected text cannot be recovered by this user on this machine.");
}

// Fields left out of the payload come back as empty strings, or null for the snapshot, and the
// unknown member `other` is dropped. Comparing dumps fixes the order of the members as well as
// their values.
TEST_F(CommandsTest, SaveAnswersTheRecordWithDefaultsAndLoadReturnsIt) {
  fake_host host;
  auto saved = call(host, "save_session_vault", R"({"payload":{"token":"tok","device_id":"dev_1","other":1}})");
  ASSERT_TRUE(saved.value) << saved.error;
  EXPECT_EQ(saved.value->dump(),
            R"({"token":"tok","device_id":"dev_1","entitlement_jwt":"","public_key_pem":"","account_snapshot":null})");
  auto loaded = call(host, "load_session_vault", "{}");
  ASSERT_TRUE(loaded.value) << loaded.error;
  EXPECT_EQ(loaded.value->dump(), saved.value->dump());
}

TEST_F(CommandsTest, ClearKeepsTheDeviceIdOnlyWhenAsked) {
  fake_host host;
  call(host, "save_session_vault", R"({"payload":{"token":"t","device_id":"dev_9","account_snapshot":{"a":1}}})");
  auto kept = call(host, "clear_session_vault", R"({"preserveDeviceId":true})");
  ASSERT_TRUE(kept.value) << kept.error;
  EXPECT_EQ(kept.value->dump(),
            R"({"token":"","device_id":"dev_9","entitlement_jwt":"","public_key_pem":"","account_snapshot":null})");
  // The record left by the first clear still holds dev_9, so the empty id here comes from the flag
  // and not from a vault that was already blank.
  auto dropped = call(host, "clear_session_vault", R"({"preserveDeviceId":false})");
  EXPECT_EQ((*dropped.value)["device_id"], "");
}

TEST_F(CommandsTest, ClearSucceedsOverAnUnreadableVault) {
  fake_host host;
  write_file(root / "data" / "CorvaneDesktop" / "session_vault.json", "{not json");
  // Confirms that the planted file is the one the vault reads; with a wrong path the rest of the
  // test would prove nothing.
  EXPECT_FALSE(call(host, "load_session_vault", "{}").value);
  auto cleared = call(host, "clear_session_vault", R"({"preserveDeviceId":true})");
  ASSERT_TRUE(cleared.value) << cleared.error;
  // The id was to be kept, but it cannot be read from a broken file, so the clear goes ahead with
  // an empty one instead of failing.
  EXPECT_EQ((*cleared.value)["device_id"], "");
  EXPECT_TRUE(call(host, "load_session_vault", "{}").value);
}

TEST_F(CommandsTest, ADeeplyNestedVaultIsRejectedAndStillClears) {
  // A snapshot nested 60,000 levels deep used to overflow the stack on load and on clear.
  fake_host host;
  // The brackets balance, so this is well-formed JSON and the depth alone is the reason to refuse
  // it. The device id stands before the deep part, yet the clear below does not recover it.
  write_file(root / "data" / "CorvaneDesktop" / "session_vault.json",
             R"({"device_id":"dev_1","account_snapshot":)" + std::string(60000, '[') + std::string(60000, ']') + "}");
  auto loaded = call(host, "load_session_vault", "{}");
  EXPECT_FALSE(loaded.value);
  // 32 is the length of the expected text, so whatever the message says after it is left open.
  EXPECT_EQ(loaded.error.substr(0, 32), "nested more than 128 levels deep");
  auto cleared = call(host, "clear_session_vault", R"({"preserveDeviceId":true})");
  ASSERT_TRUE(cleared.value) << cleared.error;
  EXPECT_EQ((*cleared.value)["device_id"], "");
  EXPECT_TRUE(call(host, "load_session_vault", "{}").value);
}

TEST_F(CommandsTest, WindowCommands) {
  fake_host host;
  EXPECT_EQ(call(host, "toggle_maximize_window_state_probe", "{}").value, json(false));
  EXPECT_EQ(call(host, "minimize_window", "{}").value, json(nullptr));
  EXPECT_EQ(host.minimized, 1);

  // The toggle answers only once the window system has reported the new state.
  auto outcome = std::make_shared<Outcome>();
  // call() would copy the outcome before later() has run and report no reply, so the shared
  // outcome is kept here and looked at twice.
  dispatch(host, "toggle_maximize_window", json::object(), [outcome](result<json> r) {
    outcome->replied = true;
    outcome->value = *r;
  });
  EXPECT_FALSE(outcome->replied);
  host.later();
  EXPECT_EQ(outcome->value, json(true));

  EXPECT_EQ(call(host, "close_window", "{}").value, json(nullptr));
  EXPECT_TRUE(host.closed);
}

using CommandArgs = std::map<std::string, std::vector<std::string>>;

// The page's list of host commands: the `hostCommandArgs` object in page/foundation/host.ts,
// one `name: ["arg", …],` line per command.
CommandArgs page_command_args(std::string* error) {
  // PAGE_HOST_TS has to be a string literal, because the error messages join it to their text at
  // compile time.
  std::ifstream in(PAGE_HOST_TS);
  if (!in) {
    *error = "cannot open " PAGE_HOST_TS;
    return {};
  }
  // Group 1 is the command name and group 2 the raw text between the brackets: `protect_secret:
  // ["text"],` gives protect_secret and "text" with its quotes. The comma at the end is optional.
  // A blank line or a comment inside the object does not match and is reported as an error.
  const std::regex row(R"(^\s*([A-Za-z0-9_]+):\s*\[([^\]]*)\],?\s*$)");
  // The pattern itself contains a bracket followed by a quote, which would end a plain raw string,
  // hence the `re` delimiter.
  const std::regex quoted(R"re("([^"]*)")re");
  CommandArgs found;
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!inside) {
      inside = line.starts_with("export const hostCommandArgs = {");
      continue;
    }
    // A closing brace in the first column ends the object. If the file ends before that, the loop
    // falls through to the error below, even when some rows were read.
    if (line.starts_with("}")) return found;
    std::smatch m;
    if (!std::regex_match(line, m, row)) {
      *error = "cannot read this line of hostCommandArgs: " + line;
      return {};
    }
    std::vector<std::string> args;
    // The regex iterators point into this string, so it needs a name and must outlive the loop; a
    // temporary would leave them dangling. An empty list gives no matches and so an empty vector.
    std::string list = m[2];
    for (std::sregex_iterator it(list.begin(), list.end(), quoted), end; it != end; ++it) args.push_back((*it)[1]);
    found[m[1]] = args;
  }
  *error = "no hostCommandArgs object in " PAGE_HOST_TS;
  return {};
}

TEST(CommandTable, NamesAndArgumentsAreThePagesOwn) {
  std::string error;
  CommandArgs page = page_command_args(&error);
  ASSERT_TRUE(error.empty()) << error;
  CommandArgs host;
  for (const auto& row : command_table()) {
    // Checked before the insertion, since the map would otherwise merge two rows of the same name
    // unnoticed.
    EXPECT_FALSE(host.contains(std::string(row.name))) << row.name << " is in the table twice";
    host[std::string(row.name)] = {row.args.begin(), row.args.end()};
  }
  for (const auto& [name, args] : host) {
    SCOPED_TRACE(name);
    auto on_page = page.find(name);
    if (on_page == page.end()) {
      ADD_FAILURE() << "the host answers " << name << " but the page's hostCommandArgs does not list it";
      // Goes on to the next name, so one run reports the mismatches together. The second loop
      // covers the other direction, names the page has and the host lacks.
      continue;
    }
    // Vectors are compared element by element, so the arguments must also be listed in the same
    // order.
    EXPECT_EQ(on_page->second, args) << "the page and the host name the arguments differently";
  }
  for (const auto& [name, args] : page) {
    EXPECT_TRUE(host.contains(name)) << "the page calls " << name << " but the host's command table has no such row";
  }
}

TEST_F(CommandsTest, HandlersReadTheArgumentsTheTableNames) {
  // With every listed argument present but null, each handler complains about an argument by
  // the table's name: one reading another name would report that name as missing instead.
  fake_host host;
  for (const auto& row : command_table()) {
    if (row.args.empty()) continue;
    SCOPED_TRACE(row.name);
    json args = json::object();
    for (auto key : row.args) args[std::string(key)] = nullptr;
    auto outcome = call(host, row.name, args.dump().c_str());
    ASSERT_TRUE(outcome.replied);
    // At least one argument of such a command has to refuse null; a handler that accepted nulls
    // throughout would end the test here.
    ASSERT_FALSE(outcome.value);
    // Which argument a handler checks first is left open, so a complaint about any one of the
    // listed names will do.
    bool names_a_listed_argument = false;
    for (auto key : row.args) {
      std::string prefix =
          "invalid args `" + std::string(key) + "` for command `" + std::string(row.name) + "`: invalid type";
      names_a_listed_argument |= outcome.error.starts_with(prefix);
    }
    EXPECT_TRUE(names_a_listed_argument) << outcome.error;
  }
}

}  // namespace
}  // namespace corvane
