/*
 * Builds a JSON tree from the library's SAX events, so that nesting and repeated names are checked
 * while reading, before a whole document exists. The reader class forwards each event to the
 * builder and stops the parse at the first refusal. The builder keeps a stack of open containers
 * and attaches each new value to the innermost one.
 */
#include "core/json.hpp"

namespace corvane {

namespace {

class dom_reader : public nlohmann::json_sax<json> {
 public:
  explicit dom_reader(std::size_t max_depth) : m_builder(max_depth) {}

  bool null() override { return take(m_builder.value(nullptr)); }
  bool boolean(bool v) override { return take(m_builder.value(v)); }
  bool number_integer(number_integer_t v) override { return take(m_builder.value(v)); }
  bool number_unsigned(number_unsigned_t v) override { return take(m_builder.value(v)); }
  bool number_float(number_float_t v, const string_t&) override { return take(m_builder.value(v)); }
  bool string(string_t& v) override { return take(m_builder.value(std::move(v))); }
  bool binary(binary_t&) override { return take(std::string(kNotValidJson)); }
  bool start_object(std::size_t) override { return take(m_builder.open(json::object())); }
  bool start_array(std::size_t) override { return take(m_builder.open(json::array())); }
  bool end_object() override {
    m_builder.close();
    return true;
  }
  bool end_array() override {
    m_builder.close();
    return true;
  }
  bool key(string_t& name) override { return take(m_builder.key(std::move(name))); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return take(std::string(kNotValidJson));
  }

  json_builder m_builder;
  std::optional<std::string> m_refusal;

 private:
  // Returning false makes the SAX parser stop, and the first refusal is the one reported.
  bool take(std::optional<std::string> refusal) {
    if (!refusal) return true;
    if (!m_refusal) m_refusal = std::move(refusal);
    return false;
  }
};

}  // namespace

result<json> parse_json(std::string_view text, std::size_t max_depth) {
  // The reader takes a NUL byte for the end of the input; JSON never holds one.
  if (text.find('\0') != std::string_view::npos) return fail(std::string(kNotValidJson));
  dom_reader reader(max_depth);
  bool parsed = json::sax_parse(text.begin(), text.end(), &reader);
  // Looked at first because a refusal also makes sax_parse return false, and its text says more
  // than the general one.
  if (reader.m_refusal) return fail(std::move(*reader.m_refusal));
  if (!parsed) return fail(std::string(kNotValidJson));
  return std::move(reader.m_builder.root());
}

std::optional<std::string> json_builder::value(json scalar) {
  place(std::move(scalar));
  return std::nullopt;
}

std::optional<std::string> json_builder::open(json container) {
  // Tested before anything is placed: with a limit of 128 the 128th container opens and the 129th
  // is refused.
  if (m_stack.size() >= m_max_depth) return "nested more than " + std::to_string(m_max_depth) + " levels deep";
  bool object = container.is_object();
  // The stored pointer stays valid while the container is open: new values go into the innermost
  // container, so its parents' storage does not grow and move.
  m_stack.push_back(place(std::move(container)));
  // Arrays get an unused entry too, keeping m_keys level with m_stack; m_names grows for objects
  // alone, which is why close() checks the type before popping.
  m_keys.emplace_back();
  if (object) m_names.emplace_back();
  return std::nullopt;
}

void json_builder::close() {
  if (m_stack.back()->is_object()) m_names.pop_back();
  m_stack.pop_back();
  m_keys.pop_back();
}

std::optional<std::string> json_builder::key(std::string name) {
  if (!m_names.back().insert(name).second) return "not valid JSON (the member `" + name + "` appears twice)";
  m_keys.back() = std::move(name);
  return std::nullopt;
}

json* json_builder::place(json value) {
  if (m_stack.empty()) {
    m_root = std::move(value);
    return &m_root;
  }
  json& parent = *m_stack.back();
  if (parent.is_array()) {
    parent.push_back(std::move(value));
    return &parent.back();
  }
  // The name is known to be new: append without ordered_map's search.
  auto& members = parent.get_ref<json::object_t&>();
  // The key is copied, not moved, so pending_key() still answers after the value is placed.
  members.emplace_back(m_keys.back(), std::move(value));
  return &members.back().second;
}

}  // namespace corvane
