// Reading JSON from outside the program: nesting is bounded, a repeated member or anything
// after the value is refused, and what reads comes back member for member.
#include "core/json.hpp"

#include <gtest/gtest.h>

#include "updater/feed.hpp"

namespace corvane {
namespace {

std::string nested(std::size_t depth, std::string_view inner = "1") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// {"a":{"a":… without an end: the depth is refused before the end is missed.
std::string deep_objects(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "{\"a\":";
  return text;
}

TEST(ParseJson, Refusals) {
  struct Case {
    const char* name;
    std::string text;
    const char* error;  // null when the text reads
  };
  const Case cases[] = {
      {"128 levels", nested(128), nullptr},
      {"129 levels", nested(129), "nested more than 128 levels deep"},
      {"deep objects", deep_objects(200), "nested more than 128 levels deep"},
      {"100,000 levels", nested(100000), "nested more than 128 levels deep"},
      {"repeated member", R"({"a":1,"a":2})", "not valid JSON (the member `a` appears twice)"},
      {"repeated member deep inside", R"({"x":[{"b":{"c":1,"c":1}}]})", "not valid JSON (the member `c` appears twice)"},
      {"same name in sibling objects", R"([{"a":1},{"a":2}])", nullptr},
      {"NUL after the value", std::string("{\"a\":1}\0{\"a\":2}", 15), "not valid JSON"},
      {"NUL inside a string", std::string("\"a\0b\"", 5), "not valid JSON"},
      {"trailing text", "{} x", "not valid JSON"},
      {"truncated", R"({"a":)", "not valid JSON"},
      {"empty", "", "not valid JSON"},
      {"white space around", " \n{\"a\":[1,2.5,\"x\",null,true]}\n ", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_json(c.text);
    if (c.error) {
      ASSERT_FALSE(parsed) << parsed->dump();
      EXPECT_EQ(parsed.error(), c.error);
    } else {
      EXPECT_TRUE(parsed) << parsed.error();
    }
  }
}

TEST(ParseJson, KeepsMemberOrderAndValues) {
  const std::string text = R"({"z":1,"a":{"k":[1,"x",{"q":null}],"e":{}},"m":-2.5,"big":18446744073709551615})";
  auto parsed = parse_json(text);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->dump(), text);
}

TEST(ParseJson, AWideObjectReadsInOrder) {
  std::string text = "{";
  for (int i = 0; i < 50000; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  text += "}";
  auto parsed = parse_json(text);
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_EQ(parsed->size(), 50000u);
  EXPECT_EQ(parsed->begin().key(), "k0");
  EXPECT_EQ((*parsed)["k49999"], 49999);
}

TEST(ParseJson, ADeeplyNestedUpdateFeedIsRefusedNotACrash) {
  // 200 KB: the shape of the feed that used to overflow the stack when its entry was copied.
  auto feed = updater::parse_feed(200, nested(100000), "linux-x86_64");
  ASSERT_FALSE(feed);
  EXPECT_EQ(feed.error(), "The update feed is nested more than 128 levels deep.");
  std::string deep_notes = R"({"version":"0.2.0","url":"https://x/p.tar.gz","signature":"s","notes":)" + nested(500) + "}";
  EXPECT_EQ(updater::parse_feed(200, deep_notes, "linux-x86_64").error(),
            "The update feed is nested more than 128 levels deep.");
}

}  // namespace
}  // namespace corvane
