/*
 * Checks how a request address picks a packed page file, whether the packed bytes decompress to
 * their source, and which policy text is built for a service address. The lookup tests run
 * find_asset over a table, the small fixture or the embedded page, and then examine the path, type
 * or content of the entry. The folder comparison goes both ways: it looks up the files on disk one
 * by one, then compares the two counts, so a surplus entry fails as well as a missing one. The
 * policy tests cut single directives out of the text and compare them whole.
 */
#include "page_store/page_store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvane {
std::span<const embedded_file> fixture_page();  // packed from tests/unit/fixtures/page at build time

namespace {

// A path that cannot be opened gives an empty string, not an error, so it looks the same as an
// empty file.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(PageStore, PathRules) {
  struct Case {
    const char* request;
    const char* served;
  };
  // The query and fragment play no part in the lookup. A name without an extension can match a
  // page or a folder's index: "/about" gives "/about.html" and "/settings" gives
  // "/settings/index.html". "/apps/123/keys" matches neither and gets the entry page, which lets
  // the page do its own routing.
  const Case cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/app.js", "/assets/app.js"},
      {"/assets/app.js?v=2#top", "/assets/app.js"},
      {"/about", "/about.html"},
      {"/settings", "/settings/index.html"},
      {"/settings/", "/settings/index.html"},
      {"/apps/123/keys", "/index.html"},
      {"/../../etc/passwd", "/index.html"},
      {"/assets/", "/index.html"},
      {"assets/app.js", "/assets/app.js"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const embedded_file* asset = find_asset(fixture_page(), c.request);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->path, c.served);
  }
  // With an empty table there is no entry page to fall back on, so the result is null.
  EXPECT_EQ(find_asset({}, "/"), nullptr);
}

TEST(PageStore, ContentTypes) {
  EXPECT_EQ(find_asset(fixture_page(), "/")->mime, "text/html");
  EXPECT_TRUE(is_document(*find_asset(fixture_page(), "/")));
  EXPECT_EQ(find_asset(fixture_page(), "/assets/app.js")->mime, "text/javascript");
  EXPECT_EQ(find_asset(fixture_page(), "/assets/empty.css")->mime, "text/css");
  EXPECT_FALSE(is_document(*find_asset(fixture_page(), "/assets/app.js")));
  // An SVG opened by itself is a document that runs its own script: it gets the policy too.
  EXPECT_EQ(find_asset(fixture_page(), "/assets/logo.svg")->mime, "image/svg+xml");
  EXPECT_TRUE(is_document(*find_asset(fixture_page(), "/assets/logo.svg")));
  // The entries in both loops differ in nothing but their type, so the type alone must decide.
  // They carry no data.
  for (std::string_view type : {"application/xhtml+xml", "application/xml", "text/xml"}) {
    EXPECT_TRUE(is_document({"/x", type, nullptr, 0, 0})) << type;
  }
  for (std::string_view type : {"text/css", "image/png", "application/json", "font/woff2"}) {
    EXPECT_FALSE(is_document({"/x", type, nullptr, 0, 0})) << type;
  }
}

// Every packed file comes back byte for byte, for the fixture and for the real page. Entries
// under `extra` come from elsewhere (the desktop tests' fixtures in a test build).
void expect_same_as_folder(std::span<const embedded_file> table, const std::filesystem::path& folder,
                           std::string_view extra = {}) {
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    std::string path = "/" + std::filesystem::relative(entry.path(), folder).generic_string();
    SCOPED_TRACE(path);
    const embedded_file* asset = find_asset(table, path);
    ASSERT_NE(asset, nullptr);
    // A non-null result proves little here, because an unknown path falls back to "/index.html".
    // Comparing the path shows that this very file was packed.
    ASSERT_EQ(asset->path, path);
    auto content = decompress(*asset);
    ASSERT_TRUE(content) << content.error();
    EXPECT_EQ(*content, read_file(entry.path()));
  }
  // The empty prefix needs its own test: every string starts with an empty one, so without it the
  // count would be 0 for the fixture.
  auto from_folder = std::count_if(table.begin(), table.end(), [extra](const embedded_file& file) {
    return extra.empty() || !file.path.starts_with(extra);
  });
  EXPECT_EQ(files, static_cast<std::size_t>(from_folder));
}

TEST(PageStore, FixtureDecompressesByteForByte) { expect_same_as_folder(fixture_page(), FIXTURE_PAGE_DIR); }

TEST(PageStore, EmbeddedPageDecompressesByteForByte) {
  expect_same_as_folder(embedded_page(), EMBEDDED_PAGE_DIR, "/e2e-fixtures/");
  // A fatal failure inside the helper ends only the helper, so these checks run even then.
  const embedded_file* entry = find_asset(embedded_page(), "/");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->path, "/index.html");
}

TEST(PageStore, DamagedBytesFailCleanly) {
  const embedded_file& good = *find_asset(fixture_page(), "/assets/noise.bin");
  // The bytes are copied so that the shared fixture stays intact for other tests.
  std::vector<unsigned char> bytes(good.data, good.data + good.size);
  // One byte is inverted and the last three are dropped, while original_size below still states
  // the full length.
  bytes[bytes.size() / 2] ^= 0xFF;
  bytes.resize(bytes.size() - 3);
  // The entry borrows the vector's buffer, so it is built after the resize and the vector must
  // outlive it.
  embedded_file damaged{good.path, good.mime, bytes.data(), bytes.size(), good.original_size};
  EXPECT_FALSE(decompress(damaged));
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// The directive `name` of `policy` with its sources, e.g. "connect-src 'self' ipc: data:".
std::string directive(const std::string& policy, const std::string& name) {
  // The space after the name keeps "script-src" from matching a longer name such as
  // "script-src-elem". An absent directive gives an empty string.
  size_t at = policy.find(name + " ");
  if (at == std::string::npos) return {};
  // The last directive may have no semicolon and then runs to the end. In "a 1; b 2", "a" gives "a
  // 1" and "b" gives "b 2".
  return policy.substr(at, policy.find(';', at) == std::string::npos ? std::string::npos : policy.find(';', at) - at);
}

TEST(PageStore, ThePolicyReachesOnlyTheServiceOfTheBuild) {
  std::string policy = content_security_policy("https://api.corvane.app");
  EXPECT_EQ(directive(policy, "connect-src"), "connect-src 'self' ipc: data: https://api.corvane.app");
  EXPECT_EQ(directive(policy, "img-src"), "img-src 'self' asset: http://asset.localhost data: blob: https://api.corvane.app");
  // The service may be called and may supply images, but it is no source of scripts.
  EXPECT_EQ(directive(policy, "script-src"), "script-src 'self'");
  for (const char* closed : {"form-action 'none'", "base-uri 'none'", "frame-src 'none'"}) {
    // The name is cut from the expected text at its first space, so "form-action 'none'" looks up
    // "form-action" and must find 'none' as its sole source.
    EXPECT_EQ(directive(policy, std::string(closed).substr(0, std::string(closed).find(' '))), closed);
  }
  EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
  EXPECT_EQ(policy.find("https://*"), std::string::npos);
  EXPECT_EQ(policy.find("http://*"), std::string::npos);
  EXPECT_TRUE(policy.starts_with("default-src 'self' asset: http://asset.localhost;"));

  // The test builds' loopback service, and no service at all.
  EXPECT_EQ(directive(content_security_policy("http://127.0.0.1:19087"), "connect-src"),
            "connect-src 'self' ipc: data: http://127.0.0.1:19087");
  EXPECT_EQ(directive(content_security_policy(""), "connect-src"), "connect-src 'self' ipc: data:");
}

TEST(PageStore, OnlyAPlainWebOriginEntersThePolicy) {
  struct Case {
    std::string_view address;
    std::optional<std::string> origin;
  };
  // Scheme and host come back in lower case, and path, query and fragment are dropped. A space or
  // semicolon would add sources or directives to the policy, so such an address gives no origin at
  // all instead of a trimmed one.
  const Case cases[] = {
      {"https://api.corvane.app", "https://api.corvane.app"},
      {"HTTPS://API.Corvane.app/", "https://api.corvane.app"},
      {"http://127.0.0.1:19087/api?x#y", "http://127.0.0.1:19087"},
      {"http://[::1]:8080", "http://[::1]:8080"},
      {"ftp://files.example", std::nullopt},
      {"api.corvane.app", std::nullopt},
      {"https://", std::nullopt},
      {"https://user@host", std::nullopt},
      {"https://a.example; script-src *", std::nullopt},
      {"https://a.example 'unsafe-eval'", std::nullopt},
      {"https://*.example", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(web_origin(c.address), c.origin);
  }
  // A refused address adds nothing, which leaves the same directive as an empty address.
  EXPECT_EQ(directive(content_security_policy("https://a.example; script-src *"), "connect-src"),
            "connect-src 'self' ipc: data:");
}

}  // namespace
}  // namespace corvane
