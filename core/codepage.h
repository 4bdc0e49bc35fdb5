#pragma once

// Text conversion, in one place. Inside both programs all text is UTF-8; the
// code pages exist only at the edges where bytes are stored:
//   - descriptions in image files are Windows-1252 ("ANSI") text;
//   - short (8.3) names in directory entries are code page 850, the OEM code
//     page mtools uses unless it is configured otherwise;
//   - long names in directory entries are UTF-16.
//
// Windows-1252 leaves five bytes undefined: 81, 8D, 8F, 90 and 9D. They are
// read as the control characters U+0081, U+008D, U+008F, U+0090 and U+009D
// (as Windows itself reads them) and written back as the same bytes, so every
// stored description survives a read and a rewrite unchanged. A terminal
// shows them escaped like any other control character (EscapeControls).

#include <string>
#include <string_view>

#include "core/status.h"

namespace vornak::core {

// Windows-1252 bytes as UTF-8; every byte has a character.
std::string Cp1252ToUtf8(std::string_view bytes);
// UTF-8 text as Windows-1252 bytes. Fails for text that is not UTF-8 and for
// a character the code page cannot hold, naming the first such character.
Result<std::string> Utf8ToCp1252(std::string_view text);

// Code page 850 bytes as UTF-8. With `lowerCase`, the capital letters come
// out as small ones (the case flags a short name can carry).
std::string Cp850ToUtf8(std::string_view bytes, bool lowerCase = false);

// UTF-16 code units as UTF-8; half of a surrogate pair becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view units);

// Appends `c` to `out` in UTF-8.
void AppendUtf8(std::string& out, char32_t c);

// The text with every control character that could steer a terminal shown
// as "\x" and two hex digits: C0 (U+0000 to U+001F), DEL (U+007F) and C1
// (U+0080 to U+009F). A backslash is shown as "\\", so the escaped form reads
// back unambiguously. Bytes that are not UTF-8 are shown as "\x" and their
// value.
std::string EscapeControls(std::string_view text);

}  // namespace vornak::core
