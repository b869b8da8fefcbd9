#include "updater/updater_commands.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "core/app_config.hpp"
#include "core/command_args.hpp"
#include "core/files.hpp"
#include "core/user_dirs.hpp"
#include "updater/minisign.hpp"
#include "updater/package.hpp"
#include "updater/relaunch.hpp"
#include "updater/run_state.hpp"
#include "updater/update_state.hpp"
#include "updater/updater.hpp"

namespace corvane {
namespace {

using namespace corvane::updater;

constexpr std::string_view kProgressEvent = "desktop-update-progress";
// Sent once the launch check has found a newer version (and did not install it).
constexpr std::string_view kAvailableEvent = "desktop-update-available";
// Chunks are gathered up to this size so the page is not flooded with tiny events.
constexpr std::size_t kProgressStep = 256 * 1024;

// Read through a volatile pointer so the version stays one string in the program file rather
// than being folded into code: the update tests stamp a copy of the executable as the next
// release by rewriting that string.
std::string running_version() {
  static const char* volatile version = app_config::version.data();
  return std::string(version, std::strlen(version));
}

builtin_config compiled_in() {
  builtin_config config;
  config.feed_url = std::string(app_config::service_origin) + "/api/desktop/latest.json";
  config.pubkey = std::string(app_config::updater_public_key);
  // Only the Windows installer reads this; it shows progress but asks nothing.
  config.windows_install_mode = "passive";
  config.current_version = running_version();
  return config;
}

// `life`, when given, stops transfers once the program is closing.
updater_context context(std::shared_ptr<lifeline> life = nullptr) {
  updater_context ctx;
  ctx.builtin = compiled_in();
  if (life) ctx.cancelled = [life] { return life->shutting_down(); };
#ifdef CORVANE_UPDATER_TEST_CA
  // Test builds trust the certificate authority the tests create; release builds never do.
  if (const char* ca = std::getenv("CORVANE_TEST_CA_FILE"); ca && *ca) ctx.ca_file = ca;
#endif
  return ctx;
}

result<std::filesystem::path> settings_file() {
  auto folder = app_data_dir();
  if (!folder) return fail(folder.error());
  return *folder / kSettingsFileName;
}

// The running program, whatever has since replaced its file: the one that reached its page.
constexpr const char* kRunningProgram = "/proc/self/exe";

result<std::filesystem::path> state_file() {
  auto folder = app_data_dir();
  if (!folder) return fail(folder.error());
  return *folder / kStateFileName;
}

update_state current_state() {
  auto file = state_file();
  return file ? load_update_state(*file) : update_state{};
}

// Changes the stored record with `change`; a record that cannot be written is reported on the
// standard error stream (the update itself went through or was undone either way). The launch
// check's worker and the main thread both change it: one at a time.
template <typename Change>
void change_state(Change change) {
  static std::mutex changing;
  std::lock_guard lock(changing);
  auto file = state_file();
  if (!file) return;
  update_state state = load_update_state(*file);
  change(state);
  if (auto saved = save_update_state(*file, state); !saved)
    std::fprintf(stderr, "Corvane Desktop: %s\n", saved.error().c_str());
}

std::string failed_text(std::string_view version) {
  return "Version " + std::string(version) + " failed to start on this computer.";
}

// After an install, the new version's first start is watched; one that does not reach its page
// is remembered, so it is not installed again without asking.
status watch_first_start(const std::filesystem::path& executable, char* const argv[]) {
  return relaunch_updated(executable, argv, kReadyTimeLimit, [] {
    change_state([](update_state& state) {
      if (state.unconfirmed_version) remember_failed(state, *state.unconfirmed_version);
      std::fprintf(stderr, "Corvane Desktop: version %s did not reach its page; it is not installed again without asking\n",
                   state.unconfirmed_version ? state.unconfirmed_version->c_str() : "(unknown)");
      state.unconfirmed_version.reset();
    });
  });
}

result<settings_in_force> current_settings() {
  auto file = settings_file();
  if (!file) return fail(file.error());
  return load_settings(*file, compiled_in());
}

void reply_state(const reply_fn& reply, result<settings_in_force> in_force) {
  if (!in_force) return reply(fail(in_force.error()));
  reply(updater_state(*in_force, compiled_in()));
}

std::string key_id_or_empty(std::string_view pubkey) {
  auto key = parse_minisign_public_key(pubkey.substr(0, pubkey.find_last_not_of(" \t\r\n") + 1));
  return key ? key_id_text(*key) : std::string();
}

void notify_available(host_context& host, json notice) {
  auto state = host.updater_state();
  if (state->page_ready) return host.emit_event(kAvailableEvent, notice);
  state->held_notice = std::move(notice);
}

// Runs `work(life)` on a worker thread and replies on the main thread. Workers never hold
// the host itself: it may be gone before they end.
template <typename Work>
void off_main(host_context& host, reply_fn reply, Work work) {
  auto life = host.worker_lifeline();
  life->start_worker([life, reply = std::move(reply), work = std::move(work)]() mutable {
    auto answer = std::make_shared<result<json>>(work(life));
    life->post([reply = std::move(reply), answer] { reply(std::move(*answer)); });
  });
}

}  // namespace

void load_desktop_updater_settings_command(host_context&, const json&, reply_fn reply) {
  reply_state(reply, current_settings());
}

void save_desktop_updater_settings_command(host_context&, const json& args, reply_fn reply) {
  constexpr std::string_view name = "save_desktop_updater_settings";
  auto payload = required_arg(args, name, "payload");
  if (!payload) return reply(fail(payload.error()));
  if (!(*payload)->is_object())
    return reply(fail(invalid_args(name, "payload", invalid_type(**payload, "struct UpdaterSettings"))));
  auto file = settings_file();
  if (!file) return reply(fail(file.error()));
  if (auto saved = save_settings(*file, normalize_settings(**payload), compiled_in()); !saved)
    return reply(fail(saved.error()));
  reply_state(reply, load_settings(*file, compiled_in()));
}

void reset_desktop_updater_settings_command(host_context&, const json&, reply_fn reply) {
  auto file = settings_file();
  if (!file) return reply(fail(file.error()));
  if (auto removed = reset_settings(*file); !removed) return reply(fail(removed.error()));
  reply_state(reply, load_settings(*file, compiled_in()));
}

void check_desktop_update_command(host_context& host, const json&, reply_fn reply) {
  auto in_force = current_settings();
  if (!in_force) return reply(fail(in_force.error()));
  off_main(host, std::move(reply), [settings = std::move(*in_force)](std::shared_ptr<lifeline> life) -> result<json> {
    auto outcome = check_for_update(context(std::move(life)), settings);
    if (!outcome) return fail(outcome.error());
    bool failed = outcome->update && has_failed(current_state(), outcome->update->version);
    outcome->result["failed_before"] = failed;
    if (failed) outcome->result["message"] = failed_text(outcome->update->version);
    return std::move(outcome->result);
  });
}

namespace {

// Progress events for the page, gathered into steps and delivered on the main thread
// (where `host` is known to be up: the lifeline drops them once it is not).
download_events page_events(host_context& host, std::shared_ptr<lifeline> life) {
  auto pending = std::make_shared<std::size_t>(0);
  host_context* target = &host;
  auto emit = [target, life](json payload) {
    life->post([target, payload = std::move(payload)] { target->emit_event(kProgressEvent, payload); });
  };
  auto flush = [emit, pending] {
    if (*pending == 0) return;
    emit(json{{"event", "Progress"}, {"data", {{"chunkLength", *pending}}}});
    *pending = 0;
  };
  download_events events;
  events.started = [emit](std::optional<std::uint64_t> length) {
    emit(json{{"event", "Started"}, {"data", {{"contentLength", length ? json(*length) : json(nullptr)}}}});
  };
  events.progress = [pending, flush](std::size_t chunk) {
    *pending += chunk;
    if (*pending >= kProgressStep) flush();
  };
  events.finished = [emit, flush] {
    flush();
    emit(json{{"event", "Finished"}});
  };
  return events;
}

json install_result(bool success, std::string message) {
  return json{{"success", success}, {"message", std::move(message)}};
}

// Check, download, verify, unpack and replace. Failures are answered as an unsuccessful
// install with the reason, so the person sees why.
json install_latest(const settings_in_force& settings, const download_events& events, std::shared_ptr<lifeline> life,
                    bool retry_failed, std::string* installed) {
  if (running_executable().empty()) return install_result(false, "Could not find the running program's file.");
  updater_context ctx = context(std::move(life));
  auto checked = check_for_update(ctx, settings);
  if (!checked) return install_result(false, checked.error());
  if (!is_configured(settings.settings))
    return install_result(false, "Set an update feed URL and an updater public key before installing updates.");
  if (!checked->update)
    return install_result(false, "No update is available; " + ctx.builtin.current_version + " is the latest version.");
  const std::string& version = checked->update->version;
  if (!retry_failed && has_failed(current_state(), version)) {
    json refused = install_result(false, failed_text(version) + " It was not installed again.");
    refused["failed_before"] = true;
    refused["version"] = version;
    return refused;
  }
  auto package = download_verified(ctx, settings, *checked->update, events);
  if (!package) return install_result(false, package.error());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(package->data());
  // This program has shown its page (the page asked for the install), so it is the one kept.
  if (auto done = install_package({bytes, package->size()}, running_executable(), kRunningProgram); !done)
    return install_result(false, done.error());
  std::error_code ignored;
  std::filesystem::remove(staged_executable(running_executable()), ignored);  // superseded
  change_state([&](update_state& state) {
    state.staged_version.reset();
    state.unconfirmed_version = version;
  });
  *installed = version;
  return install_result(true, "Update " + *installed + " installed. Corvane Desktop restarts now.");
}

void start_install(host_context& host, settings_in_force settings, bool retry_failed, reply_fn reply);

}  // namespace

void install_desktop_update_command(host_context& host, const json& args, reply_fn reply) {
  // A version that failed to start here is installed again only when the person says so.
  bool retry_failed = false;
  if (args.contains("retryFailed")) {
    auto retry = bool_arg(args, "install_desktop_update", "retryFailed");
    if (!retry) return reply(fail(retry.error()));
    retry_failed = *retry;
  }
  auto in_force = current_settings();
  if (!in_force) return reply(fail(in_force.error()));
  auto state = host.updater_state();
  if (state->installing.exchange(true)) return reply(fail("An update is already being installed."));
  builtin_config builtin = compiled_in();
  if (uses_builtin_key(*in_force, builtin))
    return start_install(host, std::move(*in_force), retry_failed, std::move(reply));

  // The page can change the key; what that key signed runs as this program. The person says
  // so first, in the host's own dialog.
  update_key_question question{key_id_or_empty(builtin.pubkey), key_id_or_empty(in_force->settings.pubkey)};
  host_context* target = &host;
  host.confirm_update_key(question, [target, state, settings = std::move(*in_force), retry_failed,
                                     reply = std::move(reply)](bool confirmed) mutable {
    if (confirmed) return start_install(*target, std::move(settings), retry_failed, std::move(reply));
    state->installing = false;
    reply(install_result(false, "The update was not installed: the signing key in this device's settings "
                                "was not confirmed."));
  });
}

namespace {

void start_install(host_context& host, settings_in_force in_force, bool retry_failed, reply_fn reply) {
  auto life = host.worker_lifeline();
  auto state = host.updater_state();
  host_context* target = &host;  // touched only in tasks the lifeline runs on the main thread
  life->start_worker([target, life, state, retry_failed, reply = std::move(reply),
                      settings = std::move(in_force)]() mutable {
    std::string installed;
    json answer = install_latest(settings, page_events(*target, life), life, retry_failed, &installed);
    if (installed.empty()) state->installing = false;
    life->post([target, life, state, reply = std::move(reply), answer, restart = !installed.empty()] {
      reply(answer);
      if (!restart) return;
      // Give the page a moment to show the answer, then start the new program.
      life->start_worker([target, life, state] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        life->post([target, state] {
          if (target->restart_after_exit()) target->close_window();
          state->installing = false;
        });
      });
    });
  });
}

// The launch install: download, verify and leave the program at staged_executable().
bool stage_latest(const settings_in_force& settings, const feed_release& update, const download_events& events,
                  std::shared_ptr<lifeline> life) {
  const std::filesystem::path& executable = running_executable();
  if (executable.empty()) return false;
  auto package = download_verified(context(std::move(life)), settings, update, events);
  if (!package) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(package->data());
  if (auto staged = stage_package({bytes, package->size()}, executable); !staged) {
    std::fprintf(stderr, "Corvane Desktop: %s\n", staged.error().c_str());
    return false;
  }
  change_state([&](update_state& state) { state.staged_version = update.version; });
  return true;
}

}  // namespace

void start_launch_update_check(host_context& host) {
  running_executable();  // before anything can replace it
  auto in_force = current_settings();
  if (!in_force || !in_force->settings.auto_check_on_launch || !is_configured(in_force->settings)) return;
  // Nobody is asked at launch, so only what the built-in key signed is installed then.
  auto launch_install = launch_install_settings(*in_force, compiled_in());
  auto state = host.updater_state();
  bool install = launch_install && !state->installing.exchange(true);
  settings_in_force settings = install ? std::move(*launch_install) : std::move(*in_force);
  auto life = host.worker_lifeline();
  host_context* target = &host;
  life->start_worker([target, life, state, install, settings = std::move(settings)] {
    auto checked = check_for_update(context(life), settings);
    if (!checked || !checked->update) {
      if (install) state->installing = false;
      return;
    }
    // A version that failed to start here is not installed again at launch; the panel asks.
    bool failed = has_failed(current_state(), checked->update->version);
    if (install && !failed) {
      // The new version waits beside the program and is installed at the next start, where its
      // first start is watched; the open window is not taken away.
      bool staged = stage_latest(settings, *checked->update, page_events(*target, life), life);
      state->installing = false;
      if (staged) return;
    } else if (install) {
      state->installing = false;
    }
    // Tell the person; the page offers the Updater panel.
    json notice{{"version", checked->update->version},
                {"current_version", checked->result["current_version"]},
                {"notes", checked->result["notes"]},
                {"pub_date", checked->result["pub_date"]},
                {"failed_before", failed}};
    life->post([target, notice = std::move(notice)] { notify_available(*target, notice); });
  });
}

namespace {

// This program has shown its page: it is the one to keep as the previous version from now on,
// and its version, if it was on trial or had failed before, has come up.
void confirm_running_version() {
  auto running = identify_program(kRunningProgram);
  std::string version = running_version();
  update_state state = current_state();
  if (state.ready_program == running && state.unconfirmed_version != version && !has_failed(state, version)) return;
  change_state([&](update_state& stored) {
    stored.ready_program = running;
    if (stored.unconfirmed_version == version) stored.unconfirmed_version.reset();
    std::erase(stored.failed_versions, version);
  });
}

}  // namespace

std::optional<status> start_staged_update(char* const argv[]) {
  const std::filesystem::path& executable = running_executable();
  if (executable.empty()) return std::nullopt;
  std::filesystem::path staged = staged_executable(executable);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(staged, ec)) return std::nullopt;
  update_state state = current_state();
  auto discard = [&] {
    std::filesystem::remove(staged, ec);
    change_state([](update_state& stored) { stored.staged_version.reset(); });
    return std::nullopt;
  };
  if (!state.staged_version || has_failed(state, *state.staged_version)) return discard();
  auto running = parse_semver(running_version());
  auto offered = parse_semver(*state.staged_version);
  if (!running || !offered || compare_semver(*offered, *running) <= 0) return discard();
  // Only a program that has shown its page is kept as the previous version; one that has not yet
  // (just put there by other means) starts as it is and installs the update next time.
  if (!state.ready_program || identify_program(kRunningProgram) != state.ready_program) return std::nullopt;
  if (auto installed = install_staged(executable, kRunningProgram); !installed) {
    std::fprintf(stderr, "Corvane Desktop: %s\n", installed.error().c_str());
    return discard();
  }
  std::string version = *state.staged_version;
  change_state([&](update_state& stored) {
    stored.staged_version.reset();
    stored.unconfirmed_version = version;
  });
  return watch_first_start(executable, argv);
}

status relaunch_after_update(const std::filesystem::path& executable, char* const argv[]) {
  return watch_first_start(executable, argv);
}

void page_ready(host_context& host) {
  auto state = host.updater_state();
  if (state->page_ready) return;
  state->page_ready = true;
  updater::report_page_ready();
  confirm_running_version();
  if (state->held_notice) host.emit_event(kAvailableEvent, *state->held_notice);
  state->held_notice.reset();
}

}  // namespace corvane
