// The updater against the real dev service over HTTPS on loopback (run_https_tests.sh sets it
// up): check, download with progress, signature check and install into a scratch folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_files.hpp"
#include "updater/https_fetch.hpp"
#include "updater/package.hpp"
#include "updater/rfc3339.hpp"
#include "updater/updater.hpp"

using namespace corvane::updater;
using updater_tests::env;
using updater_tests::slurp;
namespace fs = std::filesystem;

namespace {

// A program for this computer that says which version it is (bytes after the ELF image).
std::string program_text(const std::string& version) { return slurp("/proc/self/exe") + "\nversion " + version; }

// Each test starts with an empty feed folder, which the dev service serves, and an installed
// program that reports 0.1.0. Tests publish packages into the folder and then reach them over
// HTTPS.
struct Https : ::testing::Test {
  fs::path feed = env("UPDATER_TEST_FEED_DIR");
  fs::path scratch = fs::temp_directory_path() / ("updater-https-" + std::to_string(::getpid()));
  fs::path installed = scratch / "install" / "corvane-desktop";
  updater_context ctx;

  void SetUp() override {
    // `GTEST_SKIP` returns from `SetUp` at once, so without a feed folder the deletion below is
    // not reached.
    if (feed.empty()) GTEST_SKIP() << "run through run_https_tests.sh";
    // Clears the contents but keeps the folder, so a release published by an earlier test is not
    // offered to this one.
    for (const auto& entry : fs::directory_iterator(feed)) fs::remove_all(entry.path());
    fs::create_directories(installed.parent_path());
    write_program(installed, "0.1.0");
    ctx.builtin.current_version = "0.1.0";
    // The loopback service's certificate is accepted only through this authority; a later test
    // clears the field to show that.
    ctx.ca_file = env("UPDATER_TEST_CA");
  }
  // Also runs after a skipped `SetUp`, when the folder was never made; `remove_all` accepts that.
  void TearDown() override { fs::remove_all(scratch); }

  static void write_program(const fs::path& path, const std::string& version) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its permissions change.
    std::ofstream(path, std::ios::binary) << program_text(version);
    fs::permissions(path, fs::perms::owner_all);
  }

  // Publishes a program reporting `version`, packed and signed by the dev service's script.
  fs::path publish(const std::string& version) {
    fs::path program = scratch / "build" / "corvane-desktop";
    fs::create_directories(program.parent_path());
    write_program(program, version);
    // The script takes the program, the version, the feed folder and the target, in that order.
    // The paths are quoted for the shell in case they contain spaces.
    std::string cmd = "'" + env("UPDATER_TEST_PACK") + "' '" + program.string() + "' " + version + " '" +
                      feed.string() + "' " + std::string(current_target()) + " >/dev/null";
    // `ASSERT_EQ` cannot be used in a function that returns a value, so a failed script is
    // recorded and the test carries on.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    // Must match the name the script gives the package, for example
    // `corvane-desktop_0.2.0_linux-x86_64.tar.gz`.
    return feed / ("corvane-desktop_" + version + "_" + std::string(current_target()) + ".tar.gz");
  }

  // The default argument is evaluated at each call. Passing another key checks the same feed
  // against a signer it was not made by.
  settings_in_force settings(std::string pubkey = env("UPDATER_TEST_PUBKEY")) {
    return {{env("UPDATER_TEST_ORIGIN") + "/api/desktop/latest.json", std::move(pubkey), true, false}, "saved"};
  }
};

}  // namespace

TEST_F(Https, NoPublishedReleaseMeansNoUpdate) {
  // An empty feed is a successful check with nothing available, not a failure.
  auto outcome = check_for_update(ctx, settings());
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(outcome->result["configured"], true);
  EXPECT_EQ(outcome->result["available"], false);
  EXPECT_EQ(outcome->result["current_version"], "0.1.0");
  EXPECT_FALSE(outcome->update.has_value());
}

// Goes through the whole update in order: check, download with verification, install, then a
// second check as the new version.
TEST_F(Https, ChecksDownloadsVerifiesAndInstallsANewerRelease) {
  fs::path package = publish("0.2.0");
  auto outcome = check_for_update(ctx, settings());
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  const auto& r = outcome->result;
  EXPECT_EQ(r["available"], true);
  EXPECT_EQ(r["version"], "0.2.0");
  EXPECT_EQ(r["target"], std::string(current_target()));
  EXPECT_EQ(r["source"], "saved");
  EXPECT_EQ(r["download_url"].get<std::string>().rfind(env("UPDATER_TEST_ORIGIN"), 0), 0u);
  EXPECT_TRUE(parse_rfc3339(r["pub_date"].get<std::string>()).ok());
  EXPECT_TRUE(parse_rfc3339(r["checked_at"].get<std::string>()).ok());
  EXPECT_TRUE(r["raw_json"]["platforms"].contains(std::string(current_target())));
  ASSERT_TRUE(outcome->update.has_value());

  std::optional<std::uint64_t> announced;
  std::uint64_t received = 0;
  int finished = 0;
  // The callbacks write into the locals above by reference, so those must outlive the download.
  download_events events{[&](std::optional<std::uint64_t> n) { announced = n; },
                         [&](std::size_t n) { received += n; }, [&] { ++finished; }};
  auto bytes = download_verified(ctx, settings(), *outcome->update, events);
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  // The announced total and the sum of the received chunks must both equal the package's size on
  // disk, so progress can reach exactly 100 percent.
  EXPECT_EQ(announced, fs::file_size(package));
  EXPECT_EQ(received, fs::file_size(package));
  EXPECT_EQ(finished, 1);

  // The installed path is passed twice because the program being replaced is also the running one;
  // that is why 0.1.0 ends up as the previous executable below.
  auto done = install_package({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()}, installed,
                             installed);
  ASSERT_TRUE(done.ok()) << done.error();
  // Compared inside `EXPECT_TRUE` so that a mismatch does not print two whole executables.
  EXPECT_TRUE(slurp(installed) == program_text("0.2.0"));
  EXPECT_TRUE(slurp(previous_executable(installed)) == program_text("0.1.0"));

  // The same release again is not an update for the new version.
  ctx.builtin.current_version = "0.2.0";
  auto again = check_for_update(ctx, settings());
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->result["available"], false);
  EXPECT_EQ(again->result["version"], "0.2.0");
}

TEST_F(Https, RefusesPackagesThatDoNotVerify) {
  fs::path package = publish("0.3.0");
  auto outcome = check_for_update(ctx, settings());
  ASSERT_TRUE(outcome.ok() && outcome->update) << (outcome.ok() ? "no update" : outcome.error());

  // Signed by the development key, checked against another key.
  auto other = download_verified(ctx, settings(env("UPDATER_TEST_OTHER_PUBKEY")), *outcome->update, {});
  ASSERT_FALSE(other.ok());
  EXPECT_NE(other.error().find("another key"), std::string::npos) << other.error();

  // The package is swapped after signing: same name, same signature, other bytes.
  fs::path build = scratch / "evil";
  fs::create_directories(build);
  write_program(build / "corvane-desktop", "6.6.6");
  // Overwrites the archive in place and leaves its signature and the feed alone. `outcome` was
  // obtained before the swap, so the download meets new bytes with the old signature.
  std::string cmd = "tar -C '" + build.string() + "' -czf '" + package.string() + "' corvane-desktop";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto tampered = download_verified(ctx, settings(), *outcome->update, {});
  ASSERT_FALSE(tampered.ok());
  EXPECT_NE(tampered.error().find("signature does not match"), std::string::npos) << tampered.error();
  EXPECT_TRUE(slurp(installed) == program_text("0.1.0"));
}

TEST_F(Https, RefusesAPackageSignedForAnotherVersion) {
  // A genuine older package (signed as 0.0.5) served as 0.5.0: the signature verifies, the
  // version it vouches for does not match.
  fs::path package = publish("0.5.0");
  std::string key = fs::path(env("UPDATER_TEST_PACK")).parent_path().string() + "/../fixtures/desktop/dev-updater.key";
  // The first trusted comment names a different version and the second names none. Both must be
  // refused, so a missing version does not count as a match.
  for (const char* comment : {"timestamp:1\tfile:x\tversion:0.0.5", "timestamp:1\tfile:x"}) {
    SCOPED_TRACE(comment);
    // Signs the unchanged package again with the development key, so the signature is valid and
    // only the signed comment differs.
    std::string cmd = "minisign -S -s '" + key + "' -m '" + package.string() + "' -x '" + package.string() +
                      ".minisig' -t '" + comment + "' >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The check is repeated in each round, after the signing, so that the update carries the
    // signature just made.
    auto outcome = check_for_update(ctx, settings());
    ASSERT_TRUE(outcome.ok() && outcome->update) << (outcome.ok() ? "no update" : outcome.error());
    // The feed still claims 0.5.0, so the disagreement can only come from the signed comment.
    EXPECT_EQ(outcome->update->version, "0.5.0");
    auto refused = download_verified(ctx, settings(), *outcome->update, {});
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("it was not installed"), std::string::npos) << refused.error();
  }
}

TEST_F(Https, RefusesPlainHttpAndUntrustedCertificates) {
  auto plain = settings();
  plain.settings.feed_url = "http://127.0.0.1:9/api/desktop/latest.json";
  auto refused = check_for_update(ctx, plain);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("plain HTTP"), std::string::npos) << refused.error();

  // The package address is checked as well, whatever the feed says.
  feed_release release;
  // A release built by hand reaches the download without passing through a feed check, so the
  // download has to refuse the address itself.
  release.url = "http://127.0.0.1:9/p.tar.gz";
  release.signature = "x";
  auto package = download_verified(ctx, settings(), release, {});
  EXPECT_FALSE(package.ok());

  // Without the test authority the loopback certificate is not trusted.
  updater_context system_store = ctx;
  // Changes a copy, so `ctx` keeps the test authority.
  system_store.ca_file.clear();
  auto untrusted = check_for_update(system_store, settings());
  ASSERT_FALSE(untrusted.ok());
  EXPECT_NE(untrusted.error().find("Could not download"), std::string::npos) << untrusted.error();
}

TEST_F(Https, BoundsTheSizeOfWhatItDownloads) {
  fs::path package = publish("0.4.0");
  fetch_options options;
  options.ca_file = ctx.ca_file;
  // Far below the package's size, since the package holds a copy of this test program. Going over
  // the limit must be a failure, not a shortened body.
  options.max_bytes = 64;
  auto response = https_get(env("UPDATER_TEST_ORIGIN") + "/api/desktop/packages/" + package.filename().string(),
                            options);
  ASSERT_FALSE(response.ok());
  EXPECT_NE(response.error().find("larger than"), std::string::npos) << response.error();
}
