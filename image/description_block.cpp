/*
 * Reads and writes the description block. FindDescription matches the marker at the tail's end,
 * reads TextLength from the two bytes in front of it and cuts the text from the bytes before
 * those. Writing goes through StoredDescription, which converts UTF-8 to Windows-1252 and keeps to
 * the reader's 259-byte limit; CheckDescription adds the editor's 256-character limit on top.
 */
#include "image/description_block.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/bytes.h"
#include "core/codepage.h"

namespace vornak {

std::optional<DescriptionBlock> FindDescription(std::span<const uint8_t> tail, uint64_t fileSize) {
  const std::size_t markerSize = kDescriptionMarker.size();
  // A tail shorter than 18 bytes cannot hold TextLength and the marker, and one longer than
  // fileSize cannot be part of the file.
  if (tail.size() < kDescriptionOverhead || tail.size() > fileSize) return std::nullopt;
  if (std::memcmp(tail.data() + tail.size() - markerSize, kDescriptionMarker.data(), markerSize) != 0) {
    return std::nullopt;
  }
  // For a 30-byte tail, TextLength is at bytes 12 and 13 and the marker at 14 to 29.
  const std::size_t textLength = ReadLe16(tail, tail.size() - kDescriptionOverhead);
  // Longer than a reader's text buffer, or reaching back into the payload: no block.
  if (textLength > kMaxDescriptionRead || textLength > tail.size() - kDescriptionOverhead) {
    return std::nullopt;
  }
  DescriptionBlock block;
  block.textLength = textLength;
  // A 1000-byte file with TextLength 10 gives 1000 - 18 - 10 = 972.
  block.blockStart = fileSize - kDescriptionOverhead - textLength;
  auto text = tail.subspan(tail.size() - kDescriptionOverhead - textLength, textLength);
  // The text stops at the first zero byte, while textLength keeps the stored count.
  auto end = std::find(text.begin(), text.end(), uint8_t{0});
  block.text.assign(text.begin(), end);
  return block;
}

namespace {

Failure TooLong() {
  return Failure{"A description holds at most " + std::to_string(kMaxDescriptionLength) + " characters."};
}

}  // namespace

Result<std::string> StoredDescription(std::string_view text) {
  Result<std::string> bytes = core::Utf8ToCp1252(text);
  if (!bytes) return Failure{"Cannot store the description: " + bytes.message() + "."};
  // Only the reader's limit of 259 applies here; CheckDescription adds the limit of 256.
  if (bytes->size() > kMaxDescriptionRead) return TooLong();
  return bytes;
}

Status CheckDescription(std::string_view text) {
  Result<std::string> stored = StoredDescription(text);
  if (!stored) return stored.failure();
  if (stored->size() > kMaxDescriptionLength) return TooLong();
  return Ok();
}

Status AppendDescription(files::WritableFile& file, std::string_view text) {
  // With no block written for an empty text, a stored TextLength is at least 1.
  if (text.empty()) return Ok();
  Result<std::string> stored = StoredDescription(text);
  if (!stored) return stored.failure();
  std::array<uint8_t, 2> length{};
  // StoredDescription caps the text at 259 bytes, so its size fits in 16 bits.
  WriteLe16(length, 0, static_cast<uint16_t>(stored->size()));
  auto bytes = [](std::string_view s) {
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  // Text, TextLength and marker are written in the order FindDescription reads them back from the
  // end; the first failed write is returned.
  if (Status written = file.Write(bytes(*stored)); !written) return written;
  if (Status written = file.Write(length); !written) return written;
  return file.Write(bytes(kDescriptionMarker));
}

}  // namespace vornak
