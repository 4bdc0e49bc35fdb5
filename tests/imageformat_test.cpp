// The image file: header fields, format names, the reading sequence over
// sound and hostile files, and the writing sequence of the save.

#include <gtest/gtest.h>

#include <cstring>

#include "description/description.h"
#include "image/rle_codec.h"
#include "image/image_format.h"
#include "tests/support/fixtures.h"
#include "tests/support/reference_image.h"

namespace vornak {
namespace {

using test::Bytes;
using test::Join;

// Copies the fixed-size array from ToBytes into a test vector, so header bytes can be compared and
// joined with payloads.
Bytes HeaderBytes(const ImageHeader& header) {
  auto bytes = header.ToBytes();
  return Bytes(bytes.begin(), bytes.end());
}


Bytes Block(std::string_view text) { return test::DescriptionBlockBytes(text); }

// Sectors that look like a disk: mostly zeros with some text.
Bytes DiskSectors(const DiskFormat& format, uint32_t seed = 1) {
  // The buffer starts as all zeros of the format's byte size, and the noise is written at offset
  // 512, so the first sector and everything after byte 3512 stay zero.
  Bytes sectors(format.Bytes(), 0);
  Bytes noise = test::RandomBytes(3000, seed);
  std::copy(noise.begin(), noise.end(), sectors.begin() + 512);
  return sectors;
}

Bytes Compressed(Bytes sectors) {
  const std::size_t size = sectors.size();
  // The extra zero is appended after the size is taken, so the length handed to CompressBuffer
  // still covers only the sector data.
  sectors.push_back(0);
  int32_t length = CompressBuffer(sectors.data(), static_cast<int32_t>(size));
  EXPECT_GT(length, 0);
  // CompressBuffer works on the vector's own storage and returns the stream's length; cutting the
  // vector to that length leaves exactly the stream, and the check above fails the test when no
  // stream comes back.
  sectors.resize(static_cast<std::size_t>(length));
  return sectors;
}

TEST(ImageHeader, IsReadAndWrittenFieldByFieldLittleEndian) {
  // Little-endian 0x40, 0x0B gives 0x0B40 = 2880 sectors, then class 1 and code 1, the
  // 15-character name, zeros at offsets 19 and 20, and Compressed = 1 in the last byte, 22 in all.
  const Bytes bytes = Join({{0x40, 0x0B, 0x01, 0x01}, test::BytesOf("1.44MB 3.5 Disk"), {0, 0, 1}});
  ASSERT_EQ(bytes.size(), kImageHeaderSize);
  const ImageHeader header =
      ImageHeader::FromBytes(std::span<const uint8_t, kImageHeaderSize>(bytes.data(), kImageHeaderSize));
  EXPECT_EQ(header.SectorCount, 2880);
  EXPECT_EQ(header.FormatClass, 1);
  EXPECT_EQ(header.FormatCode, 1);
  EXPECT_EQ(header.FormatNameText(), "1.44MB 3.5 Disk");
  EXPECT_EQ(header.Compressed, 1);
  // Writing the parsed header back gives the same 22 bytes, so reading and writing agree field by
  // field.
  EXPECT_EQ(HeaderBytes(header), bytes);
  // Every row's header is the row itself, its name zero-filled to offset 20.
  for (const DiskFormat& format : kDiskFormats) {
    Bytes row = HeaderBytes(format.Header());
    // Low byte first, then the high byte shifted by 8, checks the little-endian order for every
    // row of the table.
    EXPECT_EQ(row[0] | row[1] << 8, format.SectorCount);
    EXPECT_EQ(row[2], format.FormatClass);
    EXPECT_EQ(row[3], format.FormatCode);
    EXPECT_EQ(std::string(row.begin() + 4, row.begin() + 4 + format.FormatName.size()), format.FormatName);
    // The loop runs through byte 21, so each row's Header() also leaves Compressed at 0.
    for (std::size_t i = 4 + format.FormatName.size(); i < 22; ++i) EXPECT_EQ(row[i], 0) << i;
  }
}

TEST(ImageHeader, KnownFormatNamesMatchExactly) {
  const std::pair<std::string_view, bool> cases[] = {
      {"1.44MB 3.5 Disk", true},  {"1.2MB 5.25 Disk", true},  {"720KB 3.5 Disk", true},
      {"360KB 5.25 Disk", true},  {"360kb 5.25 disk", false}, {"360KB 5.25 Disk ", false},
      {" 360KB 5.25 Disk", false}, {"", false},               {"1.44MB 3.5 disk", false},
  };
  // The match is exact: a different case, a leading or trailing blank, or an empty name all fail.
  for (auto [name, known] : cases) EXPECT_EQ(IsKnownFormatName(name), known) << "\"" << name << "\"";
}

TEST(ImageFile, ReadsRawAndCompressedPayloadsWithOrWithoutDescription) {
  for (const DiskFormat& format : kDiskFormats) {
    SCOPED_TRACE(format.FormatName);
    const Bytes sectors = DiskSectors(format);
    ImageHeader raw = format.Header();
    ImageHeader packed = format.Header();
    // A value of 2 shows the reader takes any nonzero Compressed as a stream, not just 1.
    packed.Compressed = 2;  // any value but 0 means compressed
    const Bytes stream = Compressed(sectors);
    // The four files cover raw and compressed payloads, each with and without a trailing
    // description block.
    const Bytes files[] = {
        Join({HeaderBytes(raw), sectors}),
        Join({HeaderBytes(raw), sectors, Block("a raw disk")}),
        Join({HeaderBytes(packed), stream}),
        Join({HeaderBytes(packed), stream, Block("a compressed disk")}),
    };
    for (const Bytes& file : files) {
      Result<Image> image = ParseImage(file);
      ASSERT_TRUE(image) << image.message();
      EXPECT_EQ(Bytes(image->sectors.bytes().begin(), image->sectors.bytes().end()), sectors);
      // fileSize counts the whole file, description block included.
      EXPECT_EQ(image->fileSize, file.size());
      // The payload ends after the raw sectors or the stream, whatever follows.
      files::MemoryFile memory(file);
      Result<uint64_t> payloadEnd = FindPayloadEnd(memory);
      ASSERT_TRUE(payloadEnd) << payloadEnd.message();
      // Comparing addresses picks out files[0] and files[1] as the raw ones; their payload ends at
      // 22 plus the sector bytes, while the stream files end at 22 plus the stream length, so a
      // description block never counts as payload.
      EXPECT_EQ(*payloadEnd, kImageHeaderSize + (&file < &files[2] ? sectors.size() : stream.size()));
    }
    // For a compressed file, payloadLength is the stream's length, not the decoded sector size.
    EXPECT_EQ(ParseImage(files[2])->payloadLength, stream.size());
  }
}

TEST(ImageFile, FormatClassNeverMatters) {
  ImageHeader header = kDiskFormats[3].Header();
  // Every class byte, 0 and 0xFF included, still parses, so FormatClass plays no part in the
  // check.
  for (uint8_t formatClass : {0, 1, 2, 0xFF}) {
    header.FormatClass = formatClass;
    EXPECT_TRUE(ParseImage(Join({HeaderBytes(header), DiskSectors(kDiskFormats[3])})));
  }
}

// Files that are not sound images, each ending in its message.
TEST(ImageFile, HostileFilesEndInTheirMessage) {
  // The cases below show this format holds 720 sectors of 512 bytes, 368640 bytes in all.
  const DiskFormat& format = kDiskFormats[3];
  const Bytes sectors = DiskSectors(format);
  const Bytes stream = Compressed(sectors);
  ImageHeader raw = format.Header();
  ImageHeader packed = format.Header();
  packed.Compressed = 1;
  auto withName = [&](std::string_view name) {
    ImageHeader h = raw;
    h.SetFormatName(name);
    return h;
  };
  auto withCode = [&](uint8_t code) {
    ImageHeader h = raw;
    h.FormatCode = code;
    return h;
  };
  // Writes a 32-bit little-endian value into a copy of the stream; the cases use offset 0 for
  // TotalLength, offset 4 for the run count and offset 8 for a run.
  auto streamWith = [&](std::size_t offset, uint32_t value) {
    Bytes s = stream;
    s[offset] = static_cast<uint8_t>(value);
    s[offset + 1] = static_cast<uint8_t>(value >> 8);
    s[offset + 2] = static_cast<uint8_t>(value >> 16);
    s[offset + 3] = static_cast<uint8_t>(value >> 24);
    return s;
  };
  auto withCount = [&](ImageHeader h, uint16_t sectorCount) {
    h.SectorCount = sectorCount;
    return HeaderBytes(h);
  };
  // Streams of one sector fewer and one more than the format holds.
  const Bytes shortStream = Compressed(Bytes(sectors.begin(), sectors.end() - 512));
  Bytes longer = sectors;
  longer.resize(sectors.size() + 512, 0x41);
  const Bytes longStream = Compressed(longer);
  const Bytes rawHeader = HeaderBytes(raw);
  Bytes noNameEnd = rawHeader;
  // Filling offsets 4 through 20 leaves no zero anywhere in the name field, so the name has no
  // terminator.
  std::fill(noNameEnd.begin() + 4, noNameEnd.begin() + 21, 'A');

  struct Case {
    const char* name;
    Bytes file;
    std::string_view message;
  };
  // Every case ends in kNotAnImageFile. The SectorCount cases pair a lying header with a payload
  // of matching size, so the count is also checked against the format the name and code give. The
  // "short but for a description" case shows the bytes of a trailing block never make up for
  // missing sector bytes.
  const Case cases[] = {
      {"empty file", {}, kNotAnImageFile},
      {"header cut short", Bytes(rawHeader.begin(), rawHeader.begin() + 21), kNotAnImageFile},
      {"name in lower case", Join({HeaderBytes(withName("360kb 5.25 disk")), sectors}), kNotAnImageFile},
      {"name with a trailing blank", Join({HeaderBytes(withName("360KB 5.25 Disk ")), sectors}), kNotAnImageFile},
      {"name without terminator", Join({noNameEnd, sectors}), kNotAnImageFile},
      {"FormatCode 0", Join({HeaderBytes(withCode(0)), sectors}), kNotAnImageFile},
      {"FormatCode 5", Join({HeaderBytes(withCode(5)), sectors}), kNotAnImageFile},
      {"FormatCode of another name", Join({HeaderBytes(withCode(1)), sectors}), kNotAnImageFile},
      {"name of another format, FormatCode and SectorCount of this one",
       Join({HeaderBytes(withName("720KB 3.5 Disk")), sectors}), kNotAnImageFile},
      {"raw payload one byte short",
       Join({HeaderBytes(raw), Bytes(sectors.begin(), sectors.end() - 1)}), kNotAnImageFile},
      {"raw payload short but for a description",
       Join({HeaderBytes(raw), Bytes(sectors.begin(), sectors.end() - 100), Block("padding")}),
       kNotAnImageFile},
      {"stream cut short", Join({HeaderBytes(packed), Bytes(stream.begin(), stream.end() - 1)}),
       kNotAnImageFile},
      {"stream of fewer sectors", Join({HeaderBytes(packed), streamWith(0, 360000)}), kNotAnImageFile},
      {"huge run count", Join({HeaderBytes(packed), streamWith(4, 0xFFFFFFFF)}), kNotAnImageFile},
      {"run past TotalLength", Join({HeaderBytes(packed), streamWith(8, (368640u << 10) | 100)}),
       kNotAnImageFile},
      {"TotalLength beyond 4 MiB", Join({HeaderBytes(packed), streamWith(0, 0x7FFFFFFF)}),
       kNotAnImageFile},
      {"header only, compressed", HeaderBytes(packed), kNotAnImageFile},
      // Headers that lie about SectorCount, with a payload that agrees with them.
      {"SectorCount 0, raw", Join({withCount(raw, 0), sectors}), kNotAnImageFile},
      {"SectorCount 100, raw", Join({withCount(raw, 100), sectors}), kNotAnImageFile},
      {"SectorCount 100, a stream of 100 sectors",
       Join({withCount(packed, 100), Compressed(Bytes(sectors.begin(), sectors.begin() + 51200))}),
       kNotAnImageFile},
      {"SectorCount of the 720 KB format", Join({withCount(raw, 1440), sectors, sectors}), kNotAnImageFile},
      {"SectorCount 721", Join({withCount(raw, 721), sectors, Bytes(512, 0)}), kNotAnImageFile},
      {"stream one sector short", Join({HeaderBytes(packed), shortStream}), kNotAnImageFile},
      {"stream one sector long", Join({HeaderBytes(packed), longStream}), kNotAnImageFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Image> image = ParseImage(c.file);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.message(), c.message);
    // So does the search for the payload's end that the description needs.
    files::MemoryFile memory(c.file);
    // FindPayloadEnd must reject every case with the same message, because the description code
    // relies on it to find where the block begins.
    EXPECT_EQ(FindPayloadEnd(memory).message(), c.message);
  }
}

TEST(ImageFile, ReadingByNameComparesTheDiskFormatFirst) {
  test::TempDir dir;
  const DiskFormat& format = kDiskFormats[2];
  test::WriteBytes(dir.File("good.vnk"), Join({HeaderBytes(format.Header()), DiskSectors(format)}));
  test::WriteBytes(dir.File("text.txt"), test::BytesOf("just some text, long enough for a header"));

  // The second argument is checked against the file's FormatCode before the image is parsed, and 3
  // matches this format's code.
  EXPECT_TRUE(ReadImageFile(dir.File("good.vnk"), 3));
  EXPECT_EQ(ReadImageFile(dir.File("good.vnk"), 1).message(), kNotSameFormat);
  // Not an image at all, but its fourth byte differs from the disk's code.
  EXPECT_EQ(ReadImageFile(dir.File("text.txt"), 1).message(), kNotSameFormat);
  EXPECT_EQ(ReadImageFile(dir.File("text.txt")).message(), kNotAnImageFile);
  // The message has two blanks between "file" and the path.
  EXPECT_EQ(ReadImageFile(dir.File("missing.vnk")).message(),
            "ERROR opening file  " + dir.File("missing.vnk"));
}

TEST(ImageFile, WritingCompressesWheneverTheCodecGivesAStream) {
  test::TempDir dir;
  struct Case {
    const char* name;
    Bytes sectors;
    const std::string* description;
    uint8_t compressed;
  };
  const std::string fiveCharacters = "hello";
  const std::string empty;
  const DiskFormat& format = kDiskFormats[3];
  const Case cases[] = {
      {"disk-like data", DiskSectors(format), nullptr, 1},
      {"disk-like data with a description", DiskSectors(format), &fiveCharacters, 1},
      {"an empty description writes no block", DiskSectors(format), &empty, 1},
      {"random data stays raw", test::RandomBytes(format.Bytes(), 3), &fiveCharacters, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ByteBuffer> buffer = ByteBuffer::Allocate(c.sectors.size());
    std::memcpy(buffer->data(), c.sectors.data(), c.sectors.size());
    ImageHeader header = format.Header();
    // SectorCount is cleared first, to show that WriteImageFile sets it again from the buffer's
    // size.
    header.SectorCount = 0;
    ASSERT_TRUE(WriteImageFile(dir.File("out.vnk"), header, *buffer, c.description));
    EXPECT_EQ(header.SectorCount, format.SectorCount);
    // Compressed becomes 1 when the codec produces a stream and 0 otherwise; random data gets no
    // stream and stays raw.
    EXPECT_EQ(header.Compressed, c.compressed);

    const Bytes file = test::ReadBytes(dir.File("out.vnk"));
    // The expected payload is rebuilt with the same Compressed helper, so the file must hold
    // exactly the codec's stream.
    const Bytes payload = c.compressed ? Compressed(c.sectors) : c.sectors;
    Bytes expected = Join({HeaderBytes(header), payload});
    // A null or empty description adds no block to the expected file.
    if (c.description && !c.description->empty()) expected = Join({expected, Block(*c.description)});
    EXPECT_EQ(file, expected);
  }
  // A description of 5 characters adds 23 bytes ending in 05 00 and the marker.
  EXPECT_EQ(test::ReadBytes(dir.File("out.vnk")).size(), 22 + format.Bytes() + 23);
}

}  // namespace
}  // namespace vornak
