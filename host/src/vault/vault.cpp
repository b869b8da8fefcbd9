/*
 * Converts the session record to JSON text and back, and keeps that text in one file per user.
 * read_vault hands the file's text to parse_vault_text, which checks the encoding, streams the
 * text through record_reader so that bad members are refused where they stand, and fills the
 * record; the token is recovered only after that. write_vault runs the other way: it protects the
 * token in a copy, formats the copy, checks its size and replaces the file. Callers therefore work
 * with a plain token, while a non-empty one is written behind the prefix.
 */
#include "vault/vault.hpp"

#include <sys/stat.h>

#include <array>
#include <iterator>
#include <optional>
#include <regex>
#include <vector>

#include "core/command_args.hpp"
#include "core/files.hpp"
#include "core/user_dirs.hpp"
#include "protect/protect.hpp"

namespace corvane {

namespace {

// Keep these names in step with text_member. A name missing here is still refused by
// record_from_object when it is not a string, but that error carries no line and column.
constexpr std::array<std::string_view, 4> kTextMembers = {"token", "device_id", "entitlement_jwt", "public_key_pem"};
constexpr std::string_view kRecordName = "struct SessionVaultPayload";

bool is_text_member(std::string_view name) {
  for (auto member : kTextMembers) {
    if (member == name) return true;
  }
  return false;
}

// Points into the record, so the pointer lives only as long as the record does. Null covers both
// account_snapshot, which may be any JSON value, and unknown names.
std::string* text_member(session_vault_payload& record, std::string_view name) {
  if (name == "token") return &record.token;
  if (name == "device_id") return &record.device_id;
  if (name == "entitlement_jwt") return &record.entitlement_jwt;
  if (name == "public_key_pem") return &record.public_key_pem;
  return nullptr;
}

// Decodes one UTF-8 sequence; nullopt when it is malformed.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  // The high bits of the lead byte give the length: 0xC3 >> 5 is 0x6, so two bytes. A stray
  // continuation byte such as 0x80 fits no pattern, gets 0 and is refused.
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || i + length > text.size()) return std::nullopt;
  char32_t cp = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
  // Each further byte must start with the bits 10 and adds six bits: C3 A9 starts as 0x03 and
  // becomes 0x03 << 6 | 0x29 = 0xE9.
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) >> 6) != 0x2) return std::nullopt;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // The smallest value each length may carry, indexed by length (entry 0 is unused). It refuses
  // overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes require. Surrogates are
  // refused as well.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  i += length;
  return cp;
}

bool is_unicode_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// nullopt: valid UTF-8; otherwise the decoder's description.
std::optional<std::string> utf8_problem(std::string_view text, bool& blank) {
  // Starts true so that an empty text counts as blank. The value means something only when no
  // problem is returned, because the loop stops at the first bad byte.
  blank = true;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t at = i;
    auto cp = next_code_point(text, i);
    if (!cp) return "stream did not contain valid UTF-8 (invalid byte at offset " + std::to_string(at) + ")";
    if (!is_unicode_space(*cp)) blank = false;
  }
  return std::nullopt;
}

// Counts what the JSON reader has consumed, so errors can name a line and column.
class counting_iterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // The count lives outside the iterator because the JSON reader works on its own copies; all of
  // them advance the same counter. The end iterator is given the counter too but is only compared
  // against.
  counting_iterator(const char* at, std::size_t* consumed) : m_at(at), m_consumed(consumed) {}
  reference operator*() const { return *m_at; }
  counting_iterator& operator++() {
    ++m_at;
    ++*m_consumed;
    return *this;
  }
  counting_iterator operator++(int) {
    auto copy = *this;
    ++*this;
    return copy;
  }
  bool operator==(const counting_iterator& other) const { return m_at == other.m_at; }
  bool operator!=(const counting_iterator& other) const { return m_at != other.m_at; }

 private:
  const char* m_at;
  std::size_t* m_consumed;
};

std::string at_line_column(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start);
}

// Builds the document while checking the record's rules as the members arrive, so a
// failure points at the offending member rather than at the end of the text.
class record_reader : public nlohmann::json_sax<json> {
 public:
  explicit record_reader(const std::size_t& consumed) : m_consumed(consumed) {}

  bool null() override { return put(json(nullptr), 0); }
  bool boolean(bool value) override { return put(json(value), 0); }
  // The reader looks one character past a number before it knows the number has ended.
  bool number_integer(number_integer_t value) override { return put(json(value), 1); }
  bool number_unsigned(number_unsigned_t value) override { return put(json(value), 1); }
  bool number_float(number_float_t value, const string_t&) override { return put(json(value), 1); }
  bool string(string_t& value) override { return put(json(std::move(value)), 0); }
  bool binary(binary_t&) override { return fail_at("binary values are not JSON", 0); }

  bool start_object(std::size_t) override { return open(json::object()); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_object() override {
    m_builder.close();
    return true;
  }
  bool end_array() override {
    m_builder.close();
    return true;
  }

  // A member name repeated anywhere makes the file invalid, not only the record's own.
  bool key(string_t& name) override {
    if (m_builder.key(name)) return fail_at("duplicate field `" + name + "`", 0);
    return true;
  }

  // Syntax errors are kept apart from m_error because the library's message already holds its own
  // position, which describe_syntax_error rewrites.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    m_syntax_error = ex.what();
    return false;
  }

  json& root() { return m_builder.root(); }
  const std::optional<std::string>& error() const { return m_error; }
  std::size_t error_offset() const { return m_error_offset; }
  const std::optional<std::string>& syntax_error() const { return m_syntax_error; }

 private:
  // Checks a value against the member (or the record) it is about to become.
  bool check(const json& value, std::size_t lookahead) {
    // Depth 0 is the record itself. As only an object gets past this test, depth 1 means a direct
    // member of the record, so a "token" nested inside account_snapshot may have any type.
    if (m_builder.depth() == 0 && !value.is_object()) {
      return fail_at(invalid_type(value, kRecordName), lookahead);
    }
    if (m_builder.depth() == 1 && is_text_member(m_builder.pending_key()) && !value.is_string()) {
      return fail_at(invalid_type(value, "a string"), lookahead);
    }
    return true;
  }

  bool put(json value, std::size_t lookahead) {
    if (!check(value, lookahead)) return false;
    m_builder.value(std::move(value));
    return true;
  }

  bool open(json container) {
    // Containers are checked before they are opened, so `"token": [` is refused at the bracket and
    // not after the whole array has been read.
    if (!check(container, 0)) return false;
    if (auto refused = m_builder.open(std::move(container))) return fail_at(std::move(*refused), 0);
    return true;
  }

  bool fail_at(std::string message, std::size_t lookahead) {
    m_error = std::move(message);
    // The minimum keeps the unsigned subtraction from wrapping below zero.
    m_error_offset = m_consumed - std::min(lookahead, m_consumed);
    return false;
  }

  // A reference, not a copy: the iterators raise this counter during the parse, and fail_at must
  // see its current value. The counter has to outlive the reader.
  const std::size_t& m_consumed;
  json_builder m_builder;
  std::optional<std::string> m_error;
  std::size_t m_error_offset = 0;
  std::optional<std::string> m_syntax_error;
};

// "[json.exception.parse_error.101] parse error at line 2, column 3: syntax error while
// parsing value - ..." becomes "syntax error while parsing value - ... at line 2 column 3".
std::string describe_syntax_error(const std::string& what) {
  static const std::regex shape(R"(^\[json\.exception\.[a-z_]+\.\d+\] parse error at line (\d+), column (\d+): (.*)$)");
  std::smatch match;
  if (!std::regex_match(what, match, shape)) return what;
  std::string message = match[3];
  // "unexpected end of input; expected '}'" is a truncated file, not a trailing one.
  if (message.find("; expected end of input") != std::string::npos) message = "trailing characters";
  return message + " at line " + match[1].str() + " column " + match[2].str();
}

// Serves both the file and the page's payload. The string check is needed for the payload, which
// never passes through record_reader. Members that are absent keep their defaults, and unknown
// ones are dropped.
result<session_vault_payload> record_from_object(const json& object) {
  session_vault_payload record;
  for (const auto& [name, value] : object.items()) {
    if (std::string* text = text_member(record, name)) {
      if (!value.is_string()) return fail(invalid_type(value, "a string"));
      *text = value.get<std::string>();
    } else if (name == "account_snapshot") {
      record.account_snapshot = value;
    }
  }
  return record;
}

// The token as the file stores it: protected, or empty when signed out.
result<std::string> stored_token(const std::string& token) {
  // An empty token is not sealed, so a signed-out record can be written without calling the
  // protection at all.
  if (token.empty()) return std::string();
  auto sealed = protect::protect_text(token);
  if (!sealed) return fail(sealed.error());
  return std::string(kProtectedTokenPrefix) + *sealed;
}

// A protected token that does not open (another user, another machine, damage) reads as
// signed out rather than failing the whole record.
std::string recovered_token(const std::string& stored) {
  // A token without the prefix is taken as plain text and returned unchanged; the next write_vault
  // stores it protected.
  if (!stored.starts_with(kProtectedTokenPrefix)) return stored;
  auto plain = protect::unprotect_text(std::string_view(stored).substr(kProtectedTokenPrefix.size()));
  return plain ? *plain : std::string();
}

}  // namespace

// Writes all five members even when they are empty, with null for no snapshot. The token is copied
// as it stands, so the caller decides which form goes out: write_vault passes the protected one,
// the commands the plain one.
json vault_to_json(const session_vault_payload& record) {
  json object = json::object();
  object["token"] = record.token;
  object["device_id"] = record.device_id;
  object["entitlement_jwt"] = record.entitlement_jwt;
  object["public_key_pem"] = record.public_key_pem;
  object["account_snapshot"] = record.account_snapshot;
  return object;
}

result<session_vault_payload> vault_from_json(const json& value) {
  if (!value.is_object()) return fail(invalid_type(value, kRecordName));
  return record_from_object(value);
}

result<session_vault_payload> parse_vault_text(std::string_view text) {
  bool blank = true;
  if (auto problem = utf8_problem(text, blank)) return fail(*problem);
  // Must come before the parse, since the JSON reader treats a text without any value as a syntax
  // error.
  if (blank) return session_vault_payload{};

  std::size_t consumed = 0;
  record_reader reader(consumed);
  counting_iterator first(text.data(), &consumed), last(text.data() + text.size(), &consumed);
  bool parsed = json::sax_parse(first, last, &reader);
  // The order of these tests matters: a refusal by record_reader also makes the parse return
  // false, so the specific errors are looked at before the general one.
  if (reader.error()) return fail(*reader.error() + at_line_column(text, reader.error_offset()));
  if (reader.syntax_error()) return fail(describe_syntax_error(*reader.syntax_error()));
  if (!parsed) return fail("invalid JSON" + at_line_column(text, consumed));
  // The reader takes a NUL byte for the end of the input, so a NUL here follows the record.
  if (auto nul = text.find('\0'); nul != std::string_view::npos) {
    // The extra 1 counts the NUL itself: after `{}` it sits at offset 2 and is reported at column
    // 3.
    return fail("trailing characters" + at_line_column(text, nul + 1));
  }
  return record_from_object(reader.root());
}

std::string format_vault_text(const session_vault_payload& record) {
  // Non-ASCII text is written as it is, not escaped. In strict mode dump throws on a string that
  // is not valid UTF-8 and does not substitute characters.
  return vault_to_json(record).dump(2, ' ', false, json::error_handler_t::strict);
}

result<std::filesystem::path> vault_file_path() {
  auto dir = app_data_dir();
  if (!dir) return fail(dir.error());
  return *dir / "session_vault.json";
}

result<session_vault_payload> read_vault() {
  auto path = vault_file_path();
  if (!path) return fail(path.error());
  struct stat info {};
  if (::stat(path->c_str(), &info) != 0) return session_vault_payload{};

  auto text = read_whole_file(*path, kMaxVaultBytes);
  if (!text) return fail(text.error());

  auto record = parse_vault_text(*text);
  if (!record) return record;
  // Done after the parse, so a token that cannot be opened costs only the token; device_id and the
  // other members survive.
  record->token = recovered_token(record->token);
  return record;
}

status write_vault(const session_vault_payload& record) {
  auto path = vault_file_path();
  if (!path) return fail(path.error());
  // The token is replaced in a copy because the caller still needs the plain one: the save command
  // answers with the same record.
  session_vault_payload stored = record;
  auto token = stored_token(record.token);
  if (!token) return fail(token.error());
  stored.token = *token;
  std::string text = format_vault_text(stored);
  // Measured on the finished text, since sealing, escaping and indentation all change the length.
  // The check comes before the replacement, so a record that is too large leaves the existing file
  // untouched.
  if (text.size() > kMaxVaultBytes) {
    return fail("The session record is larger than " + std::to_string(kMaxVaultBytes / 1024) +
                " KiB; it was not saved.");
  }
  return replace_file_atomically(*path, text);
}

}  // namespace corvane
