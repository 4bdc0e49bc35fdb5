/*
 * Hands out an image file's sector bytes in order, a caller-sized piece at a time, either straight
 * from the file after the header or through a StreamExpander. Open checks the header and, for a
 * compressed payload, plans the stream from its run table, keeps the table in table_ for the
 * expander, and records where the literal bytes start and how many there are. Read advances
 * delivered_ only on success; the expander pulls literals through ReadLiterals, which refills
 * block_ from literalsAt_ one block at a time.
 */
#include "image/sector_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/bytes.h"

namespace vornak {
namespace {

// Literal bytes are read from the file this many at a time.
constexpr std::size_t kLiteralBlock = 64 * 1024;

Failure NotAnImage() { return Failure{std::string(kNotAnImageFile)}; }
Failure OutOfMemory() { return Failure{std::string(kMemoryAllocationError)}; }

}  // namespace

ImageSectorReader::ImageSectorReader(std::unique_ptr<platform::ReadableFile> file,
                                     const ImageHeader& header)
    : file_(std::move(file)),
      header_(header),
      sectorBytes_(uint64_t{header.SectorCount} * kSectorSize) {}

Result<ImageSectorReader> ImageSectorReader::Open(const std::string& fileName,
                                                  std::optional<int> diskFormatCode,
                                                  platform::FileSystem& fs) {
  auto opened = OpenImageFile(fileName, fs);
  if (!opened) return opened.failure();
  return Open(std::move(opened.value()), diskFormatCode);
}

Result<ImageSectorReader> ImageSectorReader::Open(std::unique_ptr<platform::ReadableFile> file,
                                                  std::optional<int> diskFormatCode) {
  Result<ImageHeader> header = ReadCheckedHeader(*file, diskFormatCode);
  if (!header) return header.failure();
  // The payload's size is weighed against the bytes after the header before any reader exists, so
  // a file refused here is never handed back.
  if (!PayloadBytesToRead(*header, file->Size() - kImageHeaderSize)) return NotAnImage();
  ImageSectorReader reader(std::move(file), *header);
  // An uncompressed payload needs no table, expander or block; Read then reads it straight from
  // the file.
  if (header->Compressed == 0) return reader;

  Result<PlannedStream> stream = PlanPayloadStream(*reader.file_, *header);
  if (!stream) return stream.failure();
  std::optional<ByteBuffer> block = ByteBuffer::Allocate(kLiteralBlock);
  if (!block) return OutOfMemory();
  const uint64_t tableBytes = stream->table.size();
  reader.table_ = std::move(stream->table);
  reader.expander_ = std::move(stream->expander);
  reader.block_ = std::move(*block);
  // The literal bytes follow the run table, which follows the header; their count is the stream's
  // length less its table.
  reader.literalsAt_ = kImageHeaderSize + tableBytes;
  reader.literalsLeft_ = reader.expander_->StreamLength() - tableBytes;
  return reader;
}

Status ImageSectorReader::Read(std::span<uint8_t> out) {
  // delivered_ never passes sectorBytes_, so this subtraction cannot wrap.
  if (out.size() > sectorBytes_ - delivered_) return NotAnImage();
  if (!expander_) {
    if (!file_->ReadAt(kImageHeaderSize + delivered_, out)) return NotAnImage();
  } else if (!expander_->Next(out, [this](std::span<uint8_t> bytes) { return ReadLiterals(bytes); })) {
    return NotAnImage();
  }
  delivered_ += out.size();
  return Ok();
}

bool ImageSectorReader::ReadLiterals(std::span<uint8_t> out) {
  while (!out.empty()) {
    if (blockAt_ == blockEnd_) {
      // With 100000 literal bytes left, the first refill reads 65536 and the next 34464; a refill
      // with none left fails.
      const std::size_t length = static_cast<std::size_t>(std::min<uint64_t>(kLiteralBlock, literalsLeft_));
      if (length == 0 || !file_->ReadAt(literalsAt_, {block_.data(), length})) return false;
      literalsAt_ += length;
      literalsLeft_ -= length;
      blockAt_ = 0;
      blockEnd_ = length;
    }
    const std::size_t length = std::min(out.size(), blockEnd_ - blockAt_);
    std::memcpy(out.data(), block_.data() + blockAt_, length);
    blockAt_ += length;
    out = out.subspan(length);
  }
  return true;
}

}  // namespace vornak
