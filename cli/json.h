#pragma once

// JSON as vnk prints it for scripts (--json): one object per command, its
// keys in a fixed order, its text UTF-8.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vornak::cli {

// `text` as a JSON string: quoted, with '"', '\' and every control character
// escaped, and each byte that begins no valid UTF-8 character replaced by
// U+FFFD, so that any name makes valid JSON.
std::string JsonString(std::string_view text);

// The members of one JSON object, added in the order they are printed.
class JsonObject {
 public:
  JsonObject& String(std::string_view key, std::string_view value);
  JsonObject& Number(std::string_view key, uint64_t value);
  JsonObject& Bool(std::string_view key, bool value);
  JsonObject& Null(std::string_view key);
  // A string, or null for an empty `value` (a text that is not there).
  JsonObject& StringOrNull(std::string_view key, std::string_view value) {
    return value.empty() ? Null(key) : String(key, value);
  }
  // A value already written as JSON: an object or an array.
  JsonObject& Raw(std::string_view key, std::string_view json);

  // "{...}".
  std::string Text() const { return Unclosed() + "}"; }
  // "{..." without its closing brace, for members printed as they come.
  std::string Unclosed() const { return "{" + members_; }

 private:
  JsonObject& Member(std::string_view key, std::string_view json);
  std::string members_;
};

// "[...]" of values already written as JSON.
std::string JsonArray(const std::vector<std::string>& values);

}  // namespace vornak::cli
