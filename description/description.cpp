#include "description/description.h"

#include <algorithm>
#include <vector>

#include "image/image_format.h"
#include "core/codepage.h"

namespace vornak {
namespace {

std::function<void(const std::string&)>& BoxHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

// The description block in the bytes of `file` after `payloadEnd`.
Result<std::optional<DescriptionBlock>> DescriptionAfter(files::ReadableFile& file, uint64_t payloadEnd) {
  // Only the bytes after the payload can hold the block.
  const uint64_t fileSize = file.Size();
  if (payloadEnd > fileSize) return std::optional<DescriptionBlock>{};  // cut short since its payload was read
  std::vector<uint8_t> tail(
      static_cast<std::size_t>(std::min<uint64_t>(fileSize - payloadEnd, kDescriptionTailSize)));
  if (Status read = file.ReadAt(fileSize - tail.size(), tail); !read) return read.failure();
  return FindDescription(tail, fileSize);
}

// The text of a block found, in UTF-8, shown in the editor's box too.
std::string DescriptionText(const Result<std::optional<DescriptionBlock>>& block) {
  std::string text = block && block->has_value() ? core::Cp1252ToUtf8((*block)->text) : std::string();
  if (BoxHook()) BoxHook()(text);
  return text;
}

}  // namespace

Result<std::optional<DescriptionBlock>> FindImageDescription(files::ReadableFile& file) {
  Result<uint64_t> payloadEnd = FindPayloadEnd(file);
  if (!payloadEnd) return payloadEnd.failure();
  return DescriptionAfter(file, *payloadEnd);
}

Result<std::optional<DescriptionBlock>> FindImageDescription(const std::string& fileName,
                                                             files::FileSystem& fs) {
  auto opened = OpenImageFile(fileName, fs);
  if (!opened) return opened.failure();
  return FindImageDescription(*opened.value());
}

bool HasDescription(const std::string& fileName, files::FileSystem& fs) {
  Result<std::optional<DescriptionBlock>> block = FindImageDescription(fileName, fs);
  return block && block->has_value();
}

std::string ReadDescription(const std::string& fileName, files::FileSystem& fs) {
  return DescriptionText(FindImageDescription(fileName, fs));
}

std::string ReadDescription(files::ReadableFile& file, const Image& image) {
  return DescriptionText(DescriptionAfter(file, kImageHeaderSize + image.payloadLength));
}

Status RemoveDescription(const std::string& fileName, files::FileSystem& fs) {
  return ReplaceDescription(fileName, "", fs);
}

Status ReplaceDescription(const std::string& fileName, std::string_view text,
                          files::FileSystem& fs) {
  if (Result<std::string> stored = StoredDescription(text); !stored) return stored.failure();
  // No other writer may replace the file between this read and the rename.
  Result<files::WriteLock> lock = files::LockForWriting(fileName, fs);
  if (!lock) return lock.failure();
  auto opened = fs.OpenForReading(fileName);
  if (!opened) return opened.failure();
  files::ReadableFile& image = *opened.value();
  Result<std::optional<DescriptionBlock>> block = FindImageDescription(image);
  if (!block) return block.failure();
  if (!block->has_value() && text.empty()) return Ok();

  // The bytes in front of the old block: the header, the payload and anything
  // that follows it; the block never starts inside the payload.
  const uint64_t keep = block->has_value() ? (*block)->blockStart : image.Size();
  auto rewrite = [&](files::WritableFile& scratch) -> Status {
    std::vector<uint8_t> chunk(static_cast<std::size_t>(std::min<uint64_t>(keep, 1 << 20)));
    for (uint64_t done = 0; done < keep;) {
      std::span<uint8_t> part(chunk.data(),
                              static_cast<std::size_t>(std::min<uint64_t>(chunk.size(), keep - done)));
      if (Status read = image.ReadAt(done, part); !read) return read;
      if (Status written = scratch.Write(part); !written) return written;
      done += part.size();
    }
    return AppendDescription(scratch, text);
  };
  return files::ReplaceFile(fileName, rewrite, fs);
}

void SetDescriptionBoxHook(std::function<void(const std::string& text)> hook) {
  BoxHook() = std::move(hook);
}

}  // namespace vornak
