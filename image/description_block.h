#pragma once

// The bytes of the description block that may end an image file:
//   the text (TextLength bytes, no terminator, no line breaks)
//   TextLength (2 bytes, little-endian, at least 1)
//   the 16 bytes of the marker "DesCriptIonTexT "
// A block exists only after the payload: it is looked for in the bytes that
// follow the payload's end, from the end of the file, so that a payload whose
// last bytes look like a block is never taken for one. The text is stored in
// Windows-1252; the functions below take it in UTF-8 (core/codepage.h).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "files/files.h"
#include "core/status.h"

namespace vornak {

inline constexpr std::string_view kDescriptionMarker = "DesCriptIonTexT ";
// The editor lets a description grow to 256 characters; readers take up to 259.
inline constexpr std::size_t kMaxDescriptionLength = 256;
inline constexpr std::size_t kMaxDescriptionRead = 259;
// The bytes of a block apart from its text.
inline constexpr std::size_t kDescriptionOverhead = 18;
// The most bytes after the payload that the reader needs to see.
inline constexpr std::size_t kDescriptionTailSize = kMaxDescriptionRead + kDescriptionOverhead;

struct DescriptionBlock {
  std::size_t textLength = 0;  // TextLength as stored
  std::string text;            // the stored bytes up to the first zero byte, in Windows-1252
  uint64_t blockStart = 0;     // offset of the first text byte in the file
};

// Finds the block of a file of `fileSize` bytes whose last bytes are `tail`:
// at most kDescriptionTailSize of the bytes that follow the payload, never a
// byte of the payload itself. A file has a block when `tail` ends with all 16
// bytes of the marker and its TextLength is at most 259 and fits in `tail` in
// front of them.
std::optional<DescriptionBlock> FindDescription(std::span<const uint8_t> tail, uint64_t fileSize);

// The bytes stored for the UTF-8 `text`; fails, naming the first character
// that Windows-1252 cannot hold, or for a text longer than a reader takes.
Result<std::string> StoredDescription(std::string_view text);

// Whether `text` can be given to an image as the editor gives it: every
// character one that Windows-1252 holds (a failure names the first that is
// not), at most 256 of them.
Status CheckDescription(std::string_view text);

// Appends the block for the UTF-8 `text` at the file's current position; an
// empty text writes nothing. Fails, writing nothing, for a text that
// StoredDescription refuses.
Status AppendDescription(files::WritableFile& file, std::string_view text);

}  // namespace vornak
