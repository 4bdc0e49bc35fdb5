/*
 * Converts text between UTF-8 and the code pages stored on disk, and escapes text for a terminal.
 * Each decoder maps every byte, through a table or as its own value, to a character that
 * AppendUtf8 encodes. Utf8ToCp1252 and EscapeControls walk UTF-8 with NextCharacter, which moves
 * past one byte on bad input so the walk always goes on.
 */
#include "core/codepage.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

namespace vornak::core {
namespace {

// Windows-1252 from 80 to 9F; the rest of its upper half is Latin-1. The five
// undefined bytes stand for the control characters of the same value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Code page 850 from 80 to FF; its lower half is ASCII.
constexpr char16_t kCp850High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557,
    0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB,
    0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, 0x00DE, 0x00DA, 0x00DB, 0x00D9,
    0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

// The next character of UTF-8 text at `at`, moving `at` past it; nothing for
// bytes that are not UTF-8 (then `at` moves past one byte).
std::optional<char32_t> NextCharacter(std::string_view text, std::size_t& at) {
  // The lead byte decides the length, its payload bits and the least value that length may encode;
  // for C3 A9 the length is 2, c starts at 03 and becomes 03 << 6 | 29 = E9.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  char32_t c = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    ++at;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, c = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, c = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, c = lead & 0x07, least = 0x10000;
  } else {
    ++at;
    return std::nullopt;
  }
  // A sequence cut short by the end of the text fails here, before any byte past the end is read.
  if (text.size() - at < length) {
    ++at;
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    // Each following byte must have the form 10xxxxxx; a failure consumes only the lead byte, so
    // the next call starts at the byte after it.
    if ((byte(at + i) & 0xC0) != 0x80) {
      ++at;
      return std::nullopt;
    }
    c = c << 6 | (byte(at + i) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if (c < least || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) {
    // C0 80 decodes to 0, below its least value of 80, so it is refused like any single bad byte.
    ++at;
    return std::nullopt;
  }
  at += length;
  return c;
}

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

std::string Hex(unsigned value, int digits) {
  char buffer[16];
  // The width is only a minimum: 41 gives 0041, while 1F600 keeps all five digits.
  std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
  return buffer;
}

// A character as a message names it: "✓" (U+2713), or only its number for a
// control character.
std::string CharacterName(char32_t c) {
  const std::string number = "U+" + Hex(static_cast<unsigned>(c), 4);
  // A control character is never put raw into a message, so the message cannot steer a terminal.
  if (IsControl(c)) return number;
  std::string name = "\"";
  AppendUtf8(name, c);
  return name + "\" (" + number + ")";
}

std::optional<unsigned char> Cp1252Byte(char32_t c) {
  // Below 80 and from A0 to FF the byte equals the code point; only 80 to 9F needs the table.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
  // The table also holds the five undefined bytes as their own controls, so U+0081 is found at
  // index 1 and goes back to byte 81.
  const auto* found = std::find(std::begin(kCp1252High), std::end(kCp1252High), c);
  if (found == std::end(kCp1252High)) return std::nullopt;
  return static_cast<unsigned char>(0x80 + (found - std::begin(kCp1252High)));
}

// The small letter of a capital of code page 850 (all of them are Latin-1).
char32_t SmallLetter(char32_t c) {
  // D7 is the multiplication sign, not a letter, so it is left out; C9 becomes E9.
  const bool capital = (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
  return capital ? c + 0x20 : c;
}

char32_t Cp1252Character(unsigned char byte) {
  return byte >= 0x80 && byte < 0xA0 ? char32_t{kCp1252High[byte - 0x80]} : char32_t{byte};
}

char32_t Cp850Character(unsigned char byte) {
  return byte < 0x80 ? char32_t{byte} : char32_t{kCp850High[byte - 0x80]};
}

}  // namespace

// The range picks the length: E9 is below 800, so it takes two bytes, C0 | 03 and 80 | 29, that is
// C3 A9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string text;
  for (char byte : bytes) AppendUtf8(text, Cp1252Character(static_cast<unsigned char>(byte)));
  return text;
}

Result<std::string> Utf8ToCp1252(std::string_view text) {
  std::string bytes;
  for (std::size_t at = 0; at < text.size();) {
    std::optional<char32_t> c = NextCharacter(text, at);
    // Fails on the first bad byte; the bytes converted so far are dropped.
    if (!c) return Failure{"the text is not UTF-8"};
    std::optional<unsigned char> byte = Cp1252Byte(*c);
    if (!byte) return Failure{CharacterName(*c) + " is not a Windows-1252 character"};
    bytes += static_cast<char>(*byte);
  }
  return bytes;
}

std::string Cp850ToUtf8(std::string_view bytes, bool lowerCase) {
  std::string text;
  for (char byte : bytes) {
    const char32_t c = Cp850Character(static_cast<unsigned char>(byte));
    AppendUtf8(text, lowerCase ? SmallLetter(c) : c);
  }
  return text;
}

std::string Utf16ToUtf8(std::u16string_view units) {
  std::string text;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    // A high surrogate followed by a low one forms a pair: D83D DE00 gives 10000 + (3D << 10) +
    // 200 = 1F600, and i moves past the low unit.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    AppendUtf8(text, c);
  }
  return text;
}

std::string EscapeControls(std::string_view text) {
  std::string shown;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    std::optional<char32_t> c = NextCharacter(text, at);
    if (!c) {
      // A byte that is not UTF-8 is shown by its own value, one byte at a time.
      shown += "\\x" + Hex(static_cast<unsigned char>(text[start]), 2);
    } else if (IsControl(*c)) {
      // A C1 control such as U+0085 takes two bytes in UTF-8 but is shown by its code point, as
      // \x85.
      shown += "\\x" + Hex(static_cast<unsigned>(*c), 2);
    } else if (*c == '\\') {
      shown += "\\\\";
    } else {
      shown.append(text, start, at - start);
    }
  }
  return shown;
}

}  // namespace vornak::core
