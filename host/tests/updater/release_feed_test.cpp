// The feed scripts/release.sh writes, served by the dev service over HTTPS: the updater's real
// check, download, signature check and unpacking accept it and install the released program.
// packaging/tests/release_test.py sets it up; elsewhere the test is skipped.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "test_files.hpp"
#include "updater/feed.hpp"
#include "updater/package.hpp"
#include "updater/updater.hpp"

using namespace corvane::updater;
namespace fs = std::filesystem;

using updater_tests::env;
using updater_tests::slurp;

TEST(ReleaseFeed, TheUpdaterChecksDownloadsVerifiesAndInstallsTheRelease) {
  // The skip comes before anything is fetched. The other variables are not checked one by one:
  // env() turns an unset one into an empty string, which then fails in a later step.
  if (env("RELEASE_FEED_URL").empty()) GTEST_SKIP() << "run through packaging/tests/release_test.py";
  updater_context ctx;
  ctx.builtin.current_version = env("RELEASE_RUNNING_VERSION");
  ctx.ca_file = env("RELEASE_CA");
  // Built by hand instead of through load_settings, so no settings file on this machine can change
  // which feed or key is used.
  settings_in_force in_force{{env("RELEASE_FEED_URL"), env("RELEASE_PUBKEY"), true, false}, "bundled"};

  auto checked = check_for_update(ctx, in_force);
  ASSERT_TRUE(checked.ok()) << checked.error();
  const auto& r = checked->result;
  EXPECT_EQ(r["available"], true);
  EXPECT_EQ(r["version"], env("RELEASE_VERSION"));
  EXPECT_EQ(r["target"], std::string(current_target()));
  EXPECT_EQ(r["download_url"], env("RELEASE_PACKAGE_URL"));
  ASSERT_TRUE(checked->update.has_value());

  auto package = download_verified(ctx, in_force, *checked->update, {});
  ASSERT_TRUE(package.ok()) << package.error();

  fs::path scratch = fs::temp_directory_path() / ("release-feed-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  fs::path installed = scratch / "corvane-desktop";
  // The target starts with other bytes, so the comparison at the end passes when the install has
  // really replaced them.
  std::ofstream(installed) << "previous program";
  auto done = install_package({reinterpret_cast<const std::uint8_t*>(package->data()), package->size()},
                            installed, installed);
  // Read the result and clean up before the ASSERT below: a failed ASSERT leaves the test at once
  // and would leave the scratch directory behind.
  std::string now = slurp(installed);
  fs::remove_all(scratch);
  ASSERT_TRUE(done.ok()) << done.error();
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both executables on a mismatch.
  EXPECT_TRUE(now == slurp(env("RELEASE_EXECUTABLE"))) << "the installed program is not the released one";
}
