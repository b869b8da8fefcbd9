/*
 * Tests the session record as text, as JSON and as a file. The text tests hand strings straight to
 * the parser and formatter. The file tests use the temporary home: write_vault seals the token and
 * stores the record under the data folder, and read_vault parses it and opens the token with the
 * key kept under the config folder. Malformed text fails the whole read, while a token that cannot
 * be opened merely comes back empty beside the other members.
 */
#include "vault/vault.hpp"

#include <gtest/gtest.h>

#include "core/files.hpp"
#include "protect/protect.hpp"
#include "test_env.hpp"

namespace corvane {
namespace {

using testing::TempHome;
using VaultTest = TempHome;

// Built by hand instead of through vault_file_path, so that a changed location shows up as a
// failure. The data folder is a parameter because some tests move it.
std::filesystem::path vault_path(const std::filesystem::path& data_home) {
  return data_home / "CorvaneDesktop" / "session_vault.json";
}

// The column of a wrong value is that of its last character. In {"device_id": 12} the name ends at
// column 12, the colon is 13, the blank 14, and the number fills 15 and 16, so the error says 16.
// A repeated member is reported at the closing quote of its second name.
TEST(VaultText, ReadingRules) {
  struct Case {
    const char* name;
    std::string text;
    const char* error;  // prefix of the failure text; null when the text reads
    session_vault_payload want;
  };
  // The strings with a NUL state their length, since a plain literal would end at the NUL: 13
  // characters, the NUL and 13 more make 27. In the depth rows the outer object is level 1, so 127
  // brackets reach level 128 and still pass. The text before the first bracket is 20 characters
  // long, so bracket 128, which opens level 129, stands at column 148.
  const Case cases[] = {
      {"empty file", "", nullptr, {}},
      {"blanks and line breaks", " \n\t\r\n  ", nullptr, {}},
      {"unicode white space only", "\u00a0\u2003\u3000\n", nullptr, {}},
      {"missing members take defaults", R"({"device_id":"dev_1"})", nullptr, {"", "dev_1", "", "", nullptr}},
      {"unknown members are ignored", R"({"token":"t","extra":[1,2],"more":3})", nullptr, {"t", "", "", "", nullptr}},
      {"account snapshot of any type", R"({"account_snapshot":[true,{"b":1,"a":2}]})", nullptr,
       {"", "", "", "", json::parse(R"([true,{"b":1,"a":2}])")}},
      {"trailing white space", "{}\n\n  ", nullptr, {}},
      {"null token", "{\n  \"token\": null\n}", "invalid type: null, expected a string at line 2 column 15", {}},
      {"number as text", R"({"device_id": 12})", "invalid type: integer `12`, expected a string at line 1 column 16", {}},
      {"object as text", R"({"public_key_pem": {}})", "invalid type: map, expected a string at line 1 column 20", {}},
      {"repeated member", "{\"token\":\"a\",\n\"token\":\"b\"}", "duplicate field `token` at line 2 column 7", {}},
      {"repeated snapshot", R"({"account_snapshot":1,"account_snapshot":2})", "duplicate field `account_snapshot`", {}},
      {"not an object", "[1]", "invalid type: sequence, expected struct SessionVaultPayload at line 1 column 1", {}},
      {"trailing text", "{} x", "trailing characters at line 1 column", {}},
      {"second record", "{}{}", "trailing characters", {}},
      {"truncated", "{\"token\": \"ab", "syntax error", {}},
      // Damaged or hostile files.
      {"truncated after a member", R"({"token":"a")",
       "syntax error while parsing object - unexpected end of input; expected '}' at line 1 column 13", {}},
      {"NUL then a second record", std::string("{\"token\":\"a\"}\0{\"token\":\"b\"}", 27),
       "trailing characters at line 1 column 14", {}},
      {"NUL at the end", std::string("{}\0", 3), "trailing characters at line 1 column 3", {}},
      {"repeated unknown member", R"({"token":"t","extra":[1,2],"extra":3})", "duplicate field `extra`", {}},
      {"repeated member inside the snapshot", "{\"account_snapshot\":{\"a\":{\"b\":1,\n\"b\":2}}}",
       "duplicate field `b` at line 2 column 3", {}},
      {"snapshot 127 levels deep", R"({"account_snapshot":)" + std::string(127, '[') + std::string(127, ']') + "}",
       nullptr, {"", "", "", "", json::parse(std::string(127, '[') + std::string(127, ']'))}},
      {"snapshot 60,000 levels deep", R"({"account_snapshot":)" + std::string(60000, '[') + std::string(60000, ']') + "}",
       "nested more than 128 levels deep at line 1 column 148", {}},
      {"invalid UTF-8", "{\"token\":\"\xff\"}", "stream did not contain valid UTF-8", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = parse_vault_text(c.text);
    if (c.error) {
      ASSERT_FALSE(record) << vault_to_json(*record).dump();
      // Only as much of the message is compared as the row gives, so a row may leave out the
      // column or the parser's own wording.
      EXPECT_EQ(record.error().substr(0, std::string_view(c.error).size()), c.error) << record.error();
    } else {
      ASSERT_TRUE(record) << record.error();
      EXPECT_EQ(*record, c.want);
    }
  }
}

TEST(VaultText, SyntaxErrorsNameLineAndColumn) {
  auto record = parse_vault_text("{\n  \"token\": \"a\",\n  oops\n}");
  ASSERT_FALSE(record);
  EXPECT_NE(record.error().find(" at line 3 column "), std::string::npos) << record.error();
}

TEST(VaultText, LayoutIsFixed) {
  // The snapshot has "z" before "a" to show that members keep their order instead of being sorted.
  // The text ends at the closing brace without a line break.
  session_vault_payload record{"t", "dev_1", "jwt", "pem", json::parse(R"({"z":1,"a":{"k":[1,"x"]},"e":{}})")};
  EXPECT_EQ(format_vault_text(record),
            "{\n"
            "  \"token\": \"t\",\n"
            "  \"device_id\": \"dev_1\",\n"
            "  \"entitlement_jwt\": \"jwt\",\n"
            "  \"public_key_pem\": \"pem\",\n"
            "  \"account_snapshot\": {\n"
            "    \"z\": 1,\n"
            "    \"a\": {\n"
            "      \"k\": [\n"
            "        1,\n"
            "        \"x\"\n"
            "      ]\n"
            "    },\n"
            "    \"e\": {}\n"
            "  }\n"
            "}");
}

TEST(VaultJson, PayloadDecoding) {
  // A value that is already parsed has no position, so these messages lack the line and column
  // that the text parser adds.
  EXPECT_EQ(vault_from_json(json::parse(R"({"token":5})")).error(), "invalid type: integer `5`, expected a string");
  // This is a JSON string value, not text to be parsed.
  EXPECT_EQ(vault_from_json(json("x")).error(), "invalid type: string \"x\", expected struct SessionVaultPayload");
  auto record = vault_from_json(json::parse(R"({"token":"t","device_id":"d"})"));
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->account_snapshot.is_null());
}

TEST_F(VaultTest, MissingFileReadsEmptyAndCreatesOnlyTheFolder) {
  auto record = read_vault();
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(*record, session_vault_payload{});
  // The temporary home creates nothing below its root, so this folder was made by the read.
  EXPECT_TRUE(std::filesystem::is_directory(root / "data" / "CorvaneDesktop"));
  EXPECT_FALSE(std::filesystem::exists(vault_path(root / "data")));
}

TEST_F(VaultTest, FolderFollowsLocalAppDataThenAppData) {
  setenv("APPDATA", (root / "roaming").c_str(), 1);
  ASSERT_TRUE(write_vault({}));
  EXPECT_TRUE(std::filesystem::exists(vault_path(root / "roaming")));
  // APPDATA is still set here, so the second write shows that LOCALAPPDATA wins over it.
  setenv("LOCALAPPDATA", (root / "local").c_str(), 1);
  ASSERT_TRUE(write_vault({}));
  EXPECT_TRUE(std::filesystem::exists(vault_path(root / "local")));
  unsetenv("LOCALAPPDATA");
  unsetenv("APPDATA");
}

TEST_F(VaultTest, RelativeXdgDataHomeIsIgnored) {
  // A relative value would make the location depend on the working directory. The path falls back
  // to the default under HOME.
  setenv("XDG_DATA_HOME", "relative/dir", 1);
  auto path = vault_file_path();
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, root / "home" / ".local" / "share" / "CorvaneDesktop" / "session_vault.json");
}

TEST_F(VaultTest, RoundTripKeepsSnapshotOrderAndNeverStoresThePlainToken) {
  session_vault_payload record{"secret-bearer-token", "dev_0123", "jwt", "pem",
                             json::parse(R"({"id":"u1","email":"a@b.c","display_name":"A","created_at":"x"})")};
  ASSERT_TRUE(write_vault(record));
  std::string text = read_file(vault_path(root / "data"));
  EXPECT_EQ(text.find("secret-bearer-token"), std::string::npos);
  // This marker is how a later read tells a sealed token from a plain one.
  EXPECT_NE(text.find("\"token\": \"protected:v1:"), std::string::npos);
  EXPECT_NE(text.back(), '\n');

  auto back = read_vault();
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, record);
  // Comparing the dumped text checks the order of the members as well as their values.
  EXPECT_EQ(vault_to_json(*back)["account_snapshot"].dump(), record.account_snapshot.dump());
  // The one entry is the vault file itself.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root / "data" / "CorvaneDesktop"), {}), 1)
      << "no temporary files left behind";
}

TEST_F(VaultTest, EmptyTokenIsWrittenEmpty) {
  ASSERT_TRUE(write_vault({"", "dev_1", "", "", nullptr}));
  // An empty token gets no marker. The comma in the searched text pins the value as empty, with
  // another member after it.
  EXPECT_NE(read_file(vault_path(root / "data")).find("\"token\": \"\","), std::string::npos);
}

TEST_F(VaultTest, PlainTokenFromAnOlderFileIsUsedThenStoredProtected) {
  // The token has no marker, so it is taken as it stands. Reading does not need the key for it.
  write_file(vault_path(root / "data"), R"({"token":"old-plain-token","device_id":"d","extra":1})");
  auto record = read_vault();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->token, "old-plain-token");
  ASSERT_TRUE(write_vault(*record));
  std::string text = read_file(vault_path(root / "data"));
  EXPECT_EQ(text.find("old-plain-token"), std::string::npos);
  // The record has no place for unknown members, so the first write drops them from the file.
  EXPECT_EQ(text.find("extra"), std::string::npos);
  EXPECT_EQ(read_vault()->token, "old-plain-token");
}

TEST_F(VaultTest, TokenProtectedByAnotherUserReadsEmpty) {
  ASSERT_TRUE(write_vault({"their-token", "dev_1", "jwt", "", nullptr}));
  // Another user: same vault file, different private key file.
  setenv("XDG_CONFIG_HOME", (root / "other-config").c_str(), 1);
  auto record = read_vault();
  ASSERT_TRUE(record) << record.error();
  // The token alone depends on the key. The members checked next are stored readable and survive
  // the change of user.
  EXPECT_EQ(record->token, "");
  EXPECT_EQ(record->device_id, "dev_1");
  EXPECT_EQ(record->entitlement_jwt, "jwt");
}

TEST_F(VaultTest, DamagedProtectedTokenReadsEmpty) {
  // The token carries the marker but does not open. It must not be passed on as if it were a plain
  // token.
  write_file(vault_path(root / "data"), R"({"token":"protected:v1:AAAA","device_id":"d"})");
  auto record = read_vault();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->token, "");
  EXPECT_EQ(record->device_id, "d");
}

TEST_F(VaultTest, BadFileFailsReadAndIsLeftAlone) {
  write_file(vault_path(root / "data"), "{\"token\": null}");
  auto record = read_vault();
  ASSERT_FALSE(record);
  // Unlike a malformed key file, a malformed vault is neither moved aside nor replaced by the
  // read.
  EXPECT_EQ(read_file(vault_path(root / "data")), "{\"token\": null}");
}

TEST_F(VaultTest, SizeLimitHoldsForReadingAndWriting) {
  ASSERT_TRUE(write_vault({"", "dev_keep", "", "", nullptr}));
  std::string before = read_file(vault_path(root / "data"));

  // The snapshot alone uses up the limit, so its quotes and the other members push the text over
  // it. The limit is 1024 KiB, or 1048576 bytes, and the two messages in this test state it in
  // different units.
  session_vault_payload huge{"", "dev_1", "", "", json(std::string(kMaxVaultBytes, 'x'))};
  auto written = write_vault(huge);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "The session record is larger than 1024 KiB; it was not saved.");
  // The old record must survive a refused write unchanged.
  EXPECT_EQ(read_file(vault_path(root / "data")), before);

  // A file grown past the limit by something else is refused, not read into memory.
  std::string oversized = R"({"device_id":"d","account_snapshot":")" + std::string(kMaxVaultBytes, 'x') + "\"}";
  write_file(vault_path(root / "data"), oversized);
  auto record = read_vault();
  ASSERT_FALSE(record);
  EXPECT_NE(record.error().find("is larger than 1048576 bytes"), std::string::npos) << record.error();
  EXPECT_EQ(read_file(vault_path(root / "data")), oversized);
}

TEST_F(VaultTest, AFailedWriteLeavesTheOldFile) {
  ASSERT_TRUE(write_vault({"", "dev_keep", "", "", nullptr}));
  std::string before = read_file(vault_path(root / "data"));
  // A folder standing where the temporary file's rename target is makes the rename fail.
  std::filesystem::path blocked = root / "blocked" / "session_vault.json";
  // A file cannot be renamed over a folder, and the child keeps the folder from being empty.
  std::filesystem::create_directories(blocked / "child");
  EXPECT_FALSE(replace_file_atomically(blocked, "new"));
  // The blocked folder is the one entry, so a temporary file left beside it would make two.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root / "blocked"), {}), 1);
  EXPECT_EQ(read_file(vault_path(root / "data")), before);
}

}  // namespace
}  // namespace corvane
