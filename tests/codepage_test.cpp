// Text conversion: the code page tables against the system's iconv for every
// byte, round trips, the characters Windows-1252 cannot hold, and the escaped
// form a terminal gets.

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <optional>

#include "core/codepage.h"

namespace vornak::core {
namespace {

// What glibc's iconv makes of one byte of `codePage`: its UTF-8, or nothing
// when the code page has no character for it.
std::optional<std::string> IconvToUtf8(const char* codePage, unsigned char byte) {
  iconv_t converter = ::iconv_open("UTF-8", codePage);
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv has no " << codePage;
    return std::nullopt;
  }
  char in = static_cast<char>(byte);
  char out[8];
  char* inAt = &in;
  char* outAt = out;
  std::size_t inLeft = 1;
  std::size_t outLeft = sizeof out;
  const std::size_t done = ::iconv(converter, &inAt, &inLeft, &outAt, &outLeft);
  ::iconv_close(converter);
  if (done == static_cast<std::size_t>(-1)) return std::nullopt;
  return std::string(out, static_cast<std::size_t>(outAt - out));
}

std::string Utf8(char32_t c) {
  std::string text;
  AppendUtf8(text, c);
  return text;
}

TEST(CodePages, EveryByteReadsAsIconvReadsIt) {
  const unsigned char undefinedIn1252[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};
  for (int value = 0; value < 256; ++value) {
    const auto byte = static_cast<unsigned char>(value);
    SCOPED_TRACE(value);
    const std::string single(1, static_cast<char>(byte));

    std::optional<std::string> windows1252 = IconvToUtf8("CP1252", byte);
    if (std::find(std::begin(undefinedIn1252), std::end(undefinedIn1252), byte) != std::end(undefinedIn1252)) {
      // iconv has no character for these; we read them as the control
      // character of the same number, as Windows does.
      EXPECT_FALSE(windows1252.has_value());
      EXPECT_EQ(Cp1252ToUtf8(single), Utf8(byte));
    } else {
      ASSERT_TRUE(windows1252.has_value());
      EXPECT_EQ(Cp1252ToUtf8(single), *windows1252);
    }

    std::optional<std::string> oem = IconvToUtf8("CP850", byte);
    ASSERT_TRUE(oem.has_value());
    EXPECT_EQ(Cp850ToUtf8(single), *oem);
  }
}

TEST(CodePages, EveryWindows1252ByteSurvivesARoundTrip) {
  std::string all;
  for (int value = 0; value < 256; ++value) all += static_cast<char>(value);
  Result<std::string> back = Utf8ToCp1252(Cp1252ToUtf8(all));
  ASSERT_TRUE(back) << back.message();
  EXPECT_EQ(*back, all);
}

TEST(CodePages, TextBecomesWindows1252OrNamesWhatItCannotHold) {
  Result<std::string> euro = Utf8ToCp1252("Café – €");
  ASSERT_TRUE(euro) << euro.message();
  EXPECT_EQ(*euro, "\x43\x61\x66\xE9\x20\x96\x20\x80");

  struct Case {
    const char* text;
    const char* message;
  };
  const Case refused[] = {
      {"Café – ✓", "\"✓\" (U+2713) is not a Windows-1252 character"},
      {"Ω", "\"Ω\" (U+03A9) is not a Windows-1252 character"},
      {"music 𝄞", "\"𝄞\" (U+1D11E) is not a Windows-1252 character"},
      // A control character of C1 that stands for no byte is named by number only.
      {"\xC2\x80", "U+0080 is not a Windows-1252 character"},
      {"caf\xE9", "the text is not UTF-8"},            // a Latin-1 byte
      {"\xC0\xAF", "the text is not UTF-8"},            // an overlong "/"
      {"\xED\xA0\x80", "the text is not UTF-8"},        // a surrogate
      {"\xE2\x80", "the text is not UTF-8"},            // cut short
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.text);
    Result<std::string> bytes = Utf8ToCp1252(c.text);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.message(), c.message);
  }
}

TEST(CodePages, ShortNamesTakeTheirCaseFlagAndLongNamesTheirSurrogates) {
  EXPECT_EQ(Cp850ToUtf8("NA\xD8VE"), "NAÏVE");
  EXPECT_EQ(Cp850ToUtf8("NA\xD8VE", true), "naïve");
  // Only capitals change: ß, the box drawings and × stay as they are.
  EXPECT_EQ(Cp850ToUtf8("\xE1\xC9\x9E\x90", true), "ß╔×é");

  EXPECT_EQ(Utf16ToUtf8(u"Caf\u00E9 \u65E5"), "Café 日");
  EXPECT_EQ(Utf16ToUtf8(u"\U0001D11E"), "𝄞");
  const char16_t halves[] = {u'a', 0xD834, u'b', 0xDD1E, 0};
  EXPECT_EQ(Utf16ToUtf8(halves), "a\uFFFDb\uFFFD");
}

TEST(CodePages, ControlCharactersAreEscapedForATerminal) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"Café – € 日本", "Café – € 日本"},
      {"\x1B]0;pwned\x07", "\\x1B]0;pwned\\x07"},
      {"\x1B[2J\r\n\t", "\\x1B[2J\\x0D\\x0A\\x09"},
      {"del\x7F", "del\\x7F"},
      {"\xC2\x9B" "31m \xC2\x85", "\\x9B31m \\x85"},  // CSI and NEL of C1
      {"C:\\DOS", "C:\\\\DOS"},
      {"bad \xFF byte", "bad \\xFF byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(EscapeControls(c.text), c.shown);
  }
}

}  // namespace
}  // namespace vornak::core
