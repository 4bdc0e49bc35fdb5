/*
 * Reads, checks and writes image files. A reader takes the header with ReadCheckedHeader, sizes
 * the payload with PayloadBytesToRead, reads it and hands it to DecodePayload, which either keeps
 * the raw sectors or expands the run-length stream to exactly SectorCount x 512 bytes.
 * FindPayloadEnd skips the expansion and plans the stream over its run table with
 * PlanPayloadStream instead. Writing goes the other way: WriteImage compresses the sectors in
 * place, fixes the header from the result, then writes the header, the payload and an optional
 * description block.
 */
#include "image/image_format.h"

#include <algorithm>
#include <cstring>

#include "image/rle_codec.h"
#include "image/description_block.h"
#include "core/bytes.h"

namespace vornak {
namespace {

Failure NotAnImage() { return Failure{std::string(kNotAnImageFile)}; }
Failure OutOfMemory() { return Failure{std::string(kMemoryAllocationError)}; }

}  // namespace

// Offsets follow the header layout; all 17 name bytes are copied, so a name without a zero byte
// survives the round trip through ToBytes.
ImageHeader ImageHeader::FromBytes(std::span<const uint8_t, kImageHeaderSize> bytes) {
  ImageHeader header;
  header.SectorCount = ReadLe16(bytes, 0);
  header.FormatClass = bytes[2];
  header.FormatCode = bytes[3];
  std::copy_n(bytes.begin() + 4, kFormatNameSize, header.FormatName.begin());
  header.Compressed = bytes[21];
  return header;
}

std::array<uint8_t, kImageHeaderSize> ImageHeader::ToBytes() const {
  std::array<uint8_t, kImageHeaderSize> bytes{};
  WriteLe16(bytes, 0, SectorCount);
  bytes[2] = FormatClass;
  bytes[3] = FormatCode;
  std::copy(FormatName.begin(), FormatName.end(), bytes.begin() + 4);
  bytes[21] = Compressed;
  return bytes;
}

std::string ImageHeader::FormatNameText() const {
  auto end = std::find(FormatName.begin(), FormatName.end(), uint8_t{0});
  return std::string(FormatName.begin(), end);
}

// At most 16 bytes are kept, so at least one zero byte always ends the name; "1.44MB 3.5 Disk" is
// 15 bytes and fits whole.
void ImageHeader::SetFormatName(std::string_view name) {
  FormatName.fill(0);
  std::copy_n(name.begin(), std::min(name.size(), kFormatNameSize - 1), FormatName.begin());
}

ImageHeader DiskFormat::Header() const {
  ImageHeader header;
  header.SectorCount = SectorCount;
  header.FormatClass = FormatClass;
  header.FormatCode = FormatCode;
  header.SetFormatName(FormatName);
  return header;
}

bool IsKnownFormatName(std::string_view name) {
  return std::any_of(kDiskFormats.begin(), kDiskFormats.end(),
                     [&](const DiskFormat& format) { return format.FormatName == name; });
}

// Points into the constant table, so the pointer stays valid for the whole program; nullptr for a
// code outside 1 to 4.
const DiskFormat* FindDiskFormatByCode(int formatCode) {
  for (const DiskFormat& format : kDiskFormats) {
    if (format.FormatCode == formatCode) return &format;
  }
  return nullptr;
}

const DiskFormat* FindDiskFormatByBytes(uint64_t bytes) {
  for (const DiskFormat& format : kDiskFormats) {
    if (format.Bytes() == bytes) return &format;
  }
  return nullptr;
}

// A 1.2 MB disk reports 1,228,800 bytes, which is below 1,400,000 but at least 1,000,000, so it
// gets kDiskFormats[1].
const DiskFormat& DiskFormatForCapacity(int64_t capacity) {
  if (capacity >= 1400000) return kDiskFormats[0];
  if (capacity >= 1000000) return kDiskFormats[1];
  if (capacity >= 700000) return kDiskFormats[2];
  return kDiskFormats[3];
}

// For a raw 360 KB image, 720 x 512 = 368,640 bytes are taken even when more follow, leaving any
// description block unread. A stream's length is not known yet, so everything up to the cap is
// taken.
std::optional<uint64_t> PayloadBytesToRead(const ImageHeader& header, uint64_t available) {
  if (header.Compressed == 0) {
    const uint64_t raw = uint64_t{header.SectorCount} * kSectorSize;
    if (available < raw) return std::nullopt;
    return raw;
  }
  return std::min(available, kMaxPayloadRead);
}

Result<ImageHeader> ReadCheckedHeader(files::ReadableFile& file, std::optional<int> diskFormatCode) {
  std::array<uint8_t, kImageHeaderSize> headerBytes{};
  // A file shorter than a header is refused as no image, not as a failed read.
  if (file.Size() < kImageHeaderSize) return NotAnImage();
  // A read that fails says why: the file is unreadable, not proven no image.
  if (Status read = file.ReadAt(0, headerBytes); !read) return read.failure();
  const ImageHeader header = ImageHeader::FromBytes(headerBytes);
  // Checked before CheckHeader, so a restore onto the wrong disk reports kNotSameFormat and not
  // kNotAnImageFile.
  if (diskFormatCode && header.FormatCode != *diskFormatCode) {
    return Failure{std::string(kNotSameFormat)};
  }
  if (Status valid = CheckHeader(header); !valid) return valid.failure();
  return header;
}

// Name, code and sector count must all agree with one row; code 3 named "720KB 3.5 Disk" still
// needs exactly 1440 sectors.
Status CheckHeader(const ImageHeader& header) {
  const std::string name = header.FormatNameText();
  if (!IsKnownFormatName(name)) return NotAnImage();
  const DiskFormat* format = FindDiskFormatByCode(header.FormatCode);
  if (format == nullptr || format->FormatName != name) return NotAnImage();
  if (header.SectorCount != format->SectorCount) return NotAnImage();
  return Ok();
}

Result<Image> DecodePayload(const ImageHeader& header, ByteBuffer payload) {
  const std::size_t sectorBytes = std::size_t{header.SectorCount} * kSectorSize;
  Image image;
  image.header = header;
  if (header.Compressed == 0) {
    if (payload.size() < sectorBytes) return NotAnImage();
    image.payloadLength = sectorBytes;
  } else {
    // A stream of any other length is refused before it is expanded, not cut.
    if (StreamTotalLength(payload.bytes()) != sectorBytes) return NotAnImage();
    Expansion expanded = ExpandBuffer(payload);
    if (!expanded) {
      return expanded.failure == ExpandFailure::OutOfMemory ? OutOfMemory() : NotAnImage();
    }
    payload = std::move(*expanded.data);
    // Checked again after the expansion, because only this length makes the image usable.
    if (payload.size() != sectorBytes) return NotAnImage();
    image.payloadLength = expanded.streamLength;
  }
  // A raw payload longer than the sectors keeps only its first sectorBytes.
  payload.Truncate(sectorBytes);
  image.sectors = std::move(payload);
  return image;
}

Result<PlannedStream> PlanPayloadStream(files::ReadableFile& file, const ImageHeader& header) {
  // The header must already be checked, as ReadCheckedHeader does, so the file holds at least 22
  // bytes and the subtraction cannot go below zero.
  std::optional<uint64_t> payloadBytes = PayloadBytesToRead(header, file.Size() - kImageHeaderSize);
  if (!payloadBytes) return NotAnImage();
  // The stream's counts, then its whole run table, then the plan of the runs.
  std::array<uint8_t, 8> counts{};
  if (*payloadBytes < counts.size()) return NotAnImage();
  if (Status read = file.ReadAt(kImageHeaderSize, counts); !read) return read.failure();
  // Eight bytes of counts plus five per run: 100 runs give a 508-byte table.
  const uint64_t tableBytes = StreamExpander::TableBytes(counts);
  if (tableBytes > *payloadBytes) return NotAnImage();
  PlannedStream planned;
  std::optional<ByteBuffer> table = ByteBuffer::Allocate(static_cast<std::size_t>(tableBytes));
  if (!table) return OutOfMemory();
  planned.table = std::move(*table);
  // Read again from the same offset, so that the table begins with the counts, which is where Plan
  // reads the total and the run count.
  if (Status read = file.ReadAt(kImageHeaderSize, planned.table.bytes()); !read) return read.failure();
  // Plan refuses runs that reach past the total, and literals that the payload bytes after the
  // table cannot supply.
  planned.expander = StreamExpander::Plan(planned.table.bytes(), *payloadBytes);
  if (!planned.expander || planned.expander->TotalLength() != uint64_t{header.SectorCount} * kSectorSize) {
    return NotAnImage();
  }
  return planned;
}

Result<uint64_t> FindPayloadEnd(files::ReadableFile& file) {
  Result<ImageHeader> header = ReadCheckedHeader(file, std::nullopt);
  if (!header) return header.failure();
  if (header->Compressed == 0) {
    std::optional<uint64_t> raw = PayloadBytesToRead(*header, file.Size() - kImageHeaderSize);
    if (!raw) return NotAnImage();
    // A raw 720-sector image ends at 22 + 368,640 = 368,662.
    return kImageHeaderSize + *raw;
  }
  Result<PlannedStream> stream = PlanPayloadStream(file, *header);
  if (!stream) return stream.failure();
  // Only the run table is read and checked, not expanded, yet the end offset agrees with what a
  // full read would accept.
  return kImageHeaderSize + stream->expander->StreamLength();
}

Result<Image> ReadImage(files::ReadableFile& file, std::optional<int> diskFormatCode) {
  Result<ImageHeader> header = ReadCheckedHeader(file, diskFormatCode);
  if (!header) return header.failure();
  std::optional<uint64_t> toRead = PayloadBytesToRead(*header, file.Size() - kImageHeaderSize);
  if (!toRead) return NotAnImage();
  std::optional<ByteBuffer> payload = ByteBuffer::Allocate(static_cast<std::size_t>(*toRead));
  if (!payload) return OutOfMemory();
  if (Status read = file.ReadAt(kImageHeaderSize, payload->bytes()); !read) return read.failure();

  Result<Image> image = DecodePayload(*header, std::move(*payload));
  // fileSize is set only on success; the size counts the header and any description block.
  if (image) image->fileSize = file.Size();
  return image;
}

Result<Image> ParseImage(std::span<const uint8_t> file) {
  files::MemoryFile memory(file);
  return ReadImage(memory, std::nullopt);
}

Result<std::unique_ptr<files::ReadableFile>> OpenImageFile(const std::string& fileName,
                                                              files::FileSystem& fs) {
  auto opened = fs.OpenForReading(fileName);
  if (!opened) return Failure{std::string(kErrorOpeningFile) + fileName};
  return opened;
}

Result<Image> ReadImageFile(const std::string& fileName, std::optional<int> diskFormatCode,
                            files::FileSystem& fs) {
  auto opened = OpenImageFile(fileName, fs);
  if (!opened) return opened.failure();
  return ReadImage(*opened.value(), diskFormatCode);
}

std::optional<ImageHeader> ReadImageHeader(const std::string& fileName, files::FileSystem& fs) {
  // Unlike the readers, nothing is checked here: a missing or unopenable file gives nothing, and a
  // short or unreadable one gives a zero header.
  if (!files::FileExists(fileName, fs)) return std::nullopt;
  auto opened = fs.OpenForReading(fileName);
  if (!opened) return std::nullopt;
  std::array<uint8_t, kImageHeaderSize> headerBytes{};
  if (opened.value()->Size() < kImageHeaderSize || !opened.value()->ReadAt(0, headerBytes)) {
    return ImageHeader{};
  }
  return ImageHeader::FromBytes(headerBytes);
}

Status WriteImage(files::WritableFile& file, ImageHeader& header, ByteBuffer& sectors,
                  const std::string* description) {
  const std::size_t sectorBytes = sectors.size();
  // CompressBuffer returns 0 when the stream would not fit in size + 1 bytes, or cannot be built;
  // the sectors are then left untouched and are written raw.
  const int32_t streamLength = CompressBuffer(sectors.data(), static_cast<int32_t>(sectorBytes));
  // Integer division: any bytes past the last whole sector are not counted, and the count is cut
  // to 16 bits.
  header.SectorCount = static_cast<uint16_t>(sectorBytes / kSectorSize);
  header.Compressed = streamLength != 0 ? 1 : 0;

  const std::array<uint8_t, kImageHeaderSize> headerBytes = header.ToBytes();
  const std::size_t payloadLength =
      streamLength != 0 ? static_cast<std::size_t>(streamLength) : sectorBytes;
  // The header first, then the payload; the description block comes last because readers look for
  // it only after the payload's end.
  if (Status written = file.Write(headerBytes); !written) return written;
  if (Status written = file.Write({sectors.data(), payloadLength}); !written) return written;
  if (description != nullptr) return AppendDescription(file, *description);
  return Ok();
}

Status WriteImageFile(const std::string& fileName, ImageHeader& header, ByteBuffer& sectors,
                      const std::string* description, files::FileSystem& fs) {
  // WriteImage writes into the file that ReplaceFile hands over; its status becomes the result of
  // the replacement.
  return files::ReplaceFile(
      fileName, [&](files::WritableFile& file) { return WriteImage(file, header, sectors, description); }, fs);
}

}  // namespace vornak
