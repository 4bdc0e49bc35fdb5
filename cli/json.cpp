/*
 * Builds the JSON text vnk prints. JsonString quotes any bytes, replacing each byte that starts no
 * valid UTF-8 character. JsonObject keeps its members as text already written, in the order added,
 * and each typed setter passes through Member. JsonArray joins values already written as JSON.
 */
#include "cli/json.h"

#include <cstdio>

namespace vornak::cli {
namespace {

// The length of the valid UTF-8 character at the start of `text`, or 0.
std::size_t Utf8Length(std::string_view text) {
  // JsonString calls this only while text is non-empty, so text[0] exists.
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  char32_t least = 0;
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because they could only begin an overlong two-byte form.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  // Keeps the payload bits of the lead byte: 0x7F >> 2 is 0x1F for two bytes, 0x0F for three and
  // 0x07 for four.
  char32_t c = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    c = (c << 6) | (next & 0x3F);
  }
  const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
  // Overlong forms fail the least test: E0 80 80 decodes to 0, which is below 0x800.
  return c < least || c > 0x10FFFF || surrogate ? 0 : length;
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string json = "\"";
  while (!text.empty()) {
    const std::size_t length = Utf8Length(text);
    if (length == 0) {
      json += "\xEF\xBF\xBD";  // U+FFFD
      // Only the one bad byte is dropped, so the next byte is tried as a fresh lead.
      text.remove_prefix(1);
      continue;
    }
    const char c = text[0];
    switch (c) {
      case '"': json += "\\\""; break;
      case '\\': json += "\\\\"; break;
      case '\b': json += "\\b"; break;
      case '\f': json += "\\f"; break;
      case '\n': json += "\\n"; break;
      case '\r': json += "\\r"; break;
      case '\t': json += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          json += escaped;
        } else {
          json.append(text.substr(0, length));
        }
    }
    text.remove_prefix(length);
  }
  return json + "\"";
}

JsonObject& JsonObject::Member(std::string_view key, std::string_view json) {
  // A comma goes before every member but the first; members_ holds no braces, so Text and Unclosed
  // add them.
  if (!members_.empty()) members_ += ",";
  members_ += JsonString(key) + ":";
  members_ += json;
  return *this;
}

JsonObject& JsonObject::String(std::string_view key, std::string_view value) {
  return Member(key, JsonString(value));
}
JsonObject& JsonObject::Number(std::string_view key, uint64_t value) { return Member(key, std::to_string(value)); }
JsonObject& JsonObject::Bool(std::string_view key, bool value) { return Member(key, value ? "true" : "false"); }
JsonObject& JsonObject::Null(std::string_view key) { return Member(key, "null"); }
JsonObject& JsonObject::Raw(std::string_view key, std::string_view json) { return Member(key, json); }

std::string JsonArray(const std::vector<std::string>& values) {
  std::string json = "[";
  // Values are joined with no spaces; an empty vector gives [].
  for (std::size_t i = 0; i < values.size(); ++i) json += (i ? "," : "") + values[i];
  return json + "]";
}

}  // namespace vornak::cli
