// Listing the root directory stored in an image: the scan rules on entries
// built by hand, disks made by mkfs.fat and mtools, and the listing's output.

#include <gtest/gtest.h>

#include <cstring>

#include "description/description.h"
#include "image/image_format.h"
#include "listing/image_listing.h"
#include "tests/support/fixtures.h"

namespace vornak {
namespace {

using test::Bytes;
using test::LongNameEntries;
using test::ShortEntry;
using Lines = std::vector<std::string>;

// Attribute bytes handed to ShortEntry: 0x10 marks a folder and 0x08 a volume label, as the FAT
// directory attribute bits do.
constexpr uint8_t kFolder = 0x10;
constexpr uint8_t kVolume = 0x08;
// 0xA00 is 2560 bytes, five 512-byte sectors in; the tests below fill this directory's 112 slots
// of 32 bytes, so it ends at 0xA00 + 3584.
constexpr std::size_t kRoot360 = 0xA00;  // root directory of a 360 KB disk

// The entry is taken by value, so the caller's copy stays live; 0xE5 in the first byte is FAT's
// mark of a deleted entry.
Bytes Deleted(Bytes entry) {
  entry[0] = 0xE5;
  return entry;
}

// Byte 12 of a short entry holds the case flags; the cases below use 0x08 for a small-letter name,
// 0x10 for a small-letter extension and 0x18 for both.
Bytes WithCaseFlags(Bytes entry, uint8_t flags) {
  entry[12] = flags;
  return entry;
}

// Entries built by hand, in directory order.
std::vector<Bytes> Entries(std::initializer_list<std::vector<Bytes>> groups) {
  std::vector<Bytes> all;
  for (const auto& group : groups) all.insert(all.end(), group.begin(), group.end());
  return all;
}

// Places the entries at kRoot360 and scans them with format code 4, the code that goes with that
// root offset everywhere in this file.
Lines Scan(const std::vector<Bytes>& entries, int formatCode = 4) {
  const Bytes disk = test::DiskWithRootEntries(720, kRoot360, entries);
  return ScanRootDirectory(disk, formatCode);
}

TEST(RootDirectoryScan, FollowsTheRulesForEachKindOfEntry) {
  const std::vector<Bytes> caf = LongNameEntries("Caf\xE9 menu.txt");
  struct Case {
    const char* name;
    std::vector<Bytes> entries;
    Lines lines;
  };
  // Each case gives raw entries and the exact lines. A dot joins name and extension only when the
  // extension is not all blanks, and blanks are dropped anywhere in the 11 name bytes, so "A B  C
  // D E" lists as ABC.DE. A folder gets three spaces and <DIR>. A long-name group counts only when
  // its short entry is live and is not a volume label.
  const Case cases[] = {
      {"an empty directory", {}, {}},
      {"name and extension", {ShortEntry("README  TXT")}, {"README.TXT"}},
      {"a folder", {ShortEntry("DOCS       ", kFolder)}, {"DOCS   <DIR>"}},
      {"no extension", {ShortEntry("MAKEFILE   ")}, {"MAKEFILE"}},
      {"blanks inside the name are left out", {ShortEntry("A B  C  D E")}, {"ABC.DE"}},
      {"a first byte of 05 stands for E5, read in code page 850", {ShortEntry("\x05" "ABC    TXT")},
       {"ÕABC.TXT"}},
      {"case flags give small letters to the name, the extension or both",
       {WithCaseFlags(ShortEntry("NA\xD8VE   DOC"), 0x08), WithCaseFlags(ShortEntry("\x90T\x90     TXT"), 0x10),
        WithCaseFlags(ShortEntry("DOCS       ", kFolder), 0x18)},
       {"naïve.DOC", "\xC3\x89T\xC3\x89.txt", "docs   <DIR>"}},
      {"volume label, deleted and dot entries are skipped",
       {ShortEntry("MYDISK     ", kVolume), Deleted(ShortEntry("OLD     TXT")),
        ShortEntry(".          ", kFolder), ShortEntry("..         ", kFolder), ShortEntry("NEXT    BIN")},
       {"NEXT.BIN"}},
      {"long names of 13, 14 and 26 characters",
       Entries({LongNameEntries("Thirteen_char"), {ShortEntry("THIRTE~1   ")},
                LongNameEntries("Fourteen_chars"), {ShortEntry("FOURTE~1   ")},
                LongNameEntries("Twenty_six_characters_long"), {ShortEntry("TWENTY~1   ")}}),
       {"Thirteen_char", "Fourteen_chars", "Twenty_six_characters_long"}},
      {"a long-named folder", Entries({LongNameEntries("My Folder"), {ShortEntry("MYFOLD~1   ", kFolder)}}),
       {"My Folder   <DIR>"}},
      {"a long name reads as UTF-16", Entries({caf, {ShortEntry("CAFMEN~1TXT")}}),
       {"Café menu.txt"}},
      {"a deleted long-name group",
       Entries({{Deleted(LongNameEntries("Gone_long_name.txt")[0]),
                 Deleted(LongNameEntries("Gone_long_name.txt")[1]), Deleted(ShortEntry("GONE_L~1TXT"))},
                {ShortEntry("KEPT    TXT")}}),
       {"KEPT.TXT"}},
      {"a group whose short entry alone is deleted",
       Entries({LongNameEntries("Half_deleted.txt"), {Deleted(ShortEntry("HALF_D~1TXT"))},
                {ShortEntry("KEPT    TXT")}}),
       {"KEPT.TXT"}},
      {"a long name on a volume label is not listed",
       Entries({LongNameEntries("Label"), {ShortEntry("LABEL      ", kVolume)}, {ShortEntry("A       B  ")}}),
       {"A.B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Scan(c.entries), c.lines);
  }
}

TEST(RootDirectoryScan, StaysInsideTheDirectoryAndTheData) {
  // A long-name entry numbered 0 would name itself: the scan moves on.
  Bytes zero = LongNameEntries("Zero")[0];
  // 0x40 is the last-in-group flag with a sequence number of 0, which no real group uses.
  zero[0] = 0x40;
  EXPECT_EQ(Scan({zero, ShortEntry("AFTER   TXT")}), Lines{"AFTER.TXT"});

  // A group claiming 31 entries in the last slot of the directory.
  std::vector<Bytes> full(111, ShortEntry("FILE    TXT"));
  Bytes claim = LongNameEntries("x")[0];
  // 0x5F is the flag 0x40 plus a count of 31, so this group would need 30 more long entries and a
  // short entry after slot 111, the directory's last, where there are none.
  claim[0] = 0x5F;
  full.push_back(claim);
  Bytes disk = test::DiskWithRootEntries(720, kRoot360, full);
  // Whatever lies after the directory is never read as entries.
  std::memset(disk.data() + kRoot360 + 112 * 32, 'Z', 512);
  EXPECT_EQ(ScanRootDirectory(disk, 4).size(), 111u);

  // A directory filled to its last entry lists exactly its entries.
  std::vector<Bytes> filled(224, ShortEntry("FULL    TXT"));
  Bytes big = test::DiskWithRootEntries(2880, 0x2600, filled);
  std::memset(big.data() + 0x2600 + 224 * 32, 'Q', 4096);
  EXPECT_EQ(ScanRootDirectory(big, 1).size(), 224u);

  // A name longer than 255 characters is cut there.
  std::string longName(280, 'n');
  Lines lines = Scan(Entries({LongNameEntries(longName), {ShortEntry("NNNNNN~1   ")}}));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], std::string(255, 'n'));

  // Data that ends inside or before the directory, and unknown format codes.
  Bytes cut(kRoot360 + 40, 0);
  std::memcpy(cut.data() + kRoot360, ShortEntry("ONLY    TXT").data(), 32);
  EXPECT_EQ(ScanRootDirectory(cut, 4), Lines{"ONLY.TXT"});
  EXPECT_TRUE(ScanRootDirectory(Bytes(100, 'A'), 4).empty());
  EXPECT_TRUE(ScanRootDirectory(disk, 0).empty());
  EXPECT_TRUE(ScanRootDirectory(disk, 5).empty());
}

// Keeps every line and the last heading; the heading starts as "(unchanged)" so a test can tell
// that ShowHeading was never called.
class RecordingListing final : public ListingOutput {
 public:
  void AppendLine(const std::string& line) override { lines.push_back(line); }
  void ShowHeading(const std::string& caption) override { heading = caption; }
  Lines lines;
  std::string heading = "(unchanged)";
};

// An image file of `disk` (raw sectors), compressed or raw, with a description.
std::string WriteImage(const test::TempDir& dir, const std::string& name, const Bytes& disk,
                       bool compress, const std::string& description) {
  const DiskFormat* format = FindDiskFormatByBytes(disk.size());
  ImageHeader header = format->Header();
  const std::string path = dir.File(name);
  // Compressed images go through WriteImageFile with the description. Raw ones are put together by
  // hand as the header followed by the sectors, and ReplaceDescription then adds the description.
  if (compress) {
    std::optional<ByteBuffer> sectors = ByteBuffer::Allocate(disk.size());
    std::memcpy(sectors->data(), disk.data(), disk.size());
    EXPECT_TRUE(WriteImageFile(path, header, *sectors, &description));
    EXPECT_EQ(header.Compressed, 1);
  } else {
    Bytes file(kImageHeaderSize + disk.size());
    const auto headerBytes = header.ToBytes();
    std::copy(headerBytes.begin(), headerBytes.end(), file.begin());
    std::copy(disk.begin(), disk.end(), file.begin() + kImageHeaderSize);
    test::WriteBytes(path, file);
    EXPECT_TRUE(ReplaceDescription(path, description));
  }
  return path;
}

TEST(ImageListing, ListsDisksMadeByMtoolsFromRawAndCompressedImages) {
  test::TempDir dir;
  const std::string disk = dir.File("disk.img");
  test::MakeFatDisk(disk, 1440, "MYLABEL");
  const Bytes hi = test::BytesOf("hi\n");
  // The names cover a plain 8.3 name, long names of 13, 14 and 26 characters, and names outside
  // ASCII; two of them are deleted below.
  for (const char* name : {"::README.TXT", "::Thirteen_char", "::Fourteen_chars",
                           "::Twenty_six_characters_long", "::Gone_long_name.txt", "::GONE.TXT",
                           "::Café document.txt", "::MAKEFILE", "::ÕX.TXT", "::日本語 – €.txt"}) {
    test::PutFile(disk, name, hi);
  }
  // The folders are made after the files, so they come last in directory order; INNER.TXT sits
  // inside DOCS and is not in the root listing.
  test::Mtools("mmd", {"-i", disk, "::DOCS", "::My Folder"});
  test::PutFile(disk, "::DOCS/INNER.TXT", hi);
  test::Mtools("mdel", {"-i", disk, "::Gone_long_name.txt", "::GONE.TXT"});

  // The files in the order they were written, with the deleted ones and the label left out, then
  // the two folders.
  const Lines expected{"README.TXT", "Thirteen_char", "Fourteen_chars", "Twenty_six_characters_long",
                       "Café document.txt", "MAKEFILE", "ÕX.TXT", "日本語 – €.txt", "DOCS   <DIR>",
                       "My Folder   <DIR>"};
  const Bytes sectors = test::ReadBytes(disk);
  for (bool compress : {false, true}) {
    for (const std::string description : {"", "Tax records 1987"}) {
      SCOPED_TRACE(std::string(compress ? "compressed" : "raw") + ", description \"" + description + "\"");
      const std::string image = WriteImage(dir, "disk.vnk", sectors, compress, description);
      RecordingListing listing;
      ASSERT_TRUE(ListImageFiles(image, listing).ok());
      Lines lines = expected;
      // A non-empty description adds four lines after the files; an empty one adds none.
      if (!description.empty()) {
        lines.insert(lines.end(), {"   ", "  * * * * * * * * * * *", "  Image Description...", description});
      }
      EXPECT_EQ(listing.lines, lines);
      EXPECT_EQ(listing.heading, "Image Files...");
    }
  }
}

TEST(ImageListing, AFreshDiskListsNothingButItsDescription) {
  test::TempDir dir;
  // Every known format, freshly formatted, has an empty root, so only the description block is
  // listed.
  for (const DiskFormat& format : kDiskFormats) {
    SCOPED_TRACE(format.FormatName);
    test::MakeFatDisk(dir.File("fresh.img"), static_cast<int>(format.Bytes() / 1024));
    const std::string image = WriteImage(dir, "fresh.vnk", test::ReadBytes(dir.File("fresh.img")), true, "blank");
    RecordingListing listing;
    ASSERT_TRUE(ListImageFiles(image, listing).ok());
    EXPECT_EQ(listing.lines, (Lines{"   ", "  * * * * * * * * * * *", "  Image Description...", "blank"}));
    EXPECT_EQ(listing.heading, "Image Files...");
  }
}

TEST(ImageListing, AFileThatCannotBeListedGivesOnlyItsFailure) {
  test::TempDir dir;
  test::WriteBytes(dir.File("notes.txt"), test::BytesOf("Dear diary, today I found a box of floppies."));
  // A file that is not an image and a path that does not exist each fail with their own exact
  // message; the second has two spaces before the path.
  const std::pair<std::string, std::string> cases[] = {
      {dir.File("notes.txt"), "This file does not appear to be a correct .VNK file."},
      {dir.File("missing.vnk"), "ERROR opening file  " + dir.File("missing.vnk")},
  };
  for (const auto& [file, message] : cases) {
    RecordingListing listing;
    Result<std::string> listed = ListImageFiles(file, listing);
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.message(), message);
    // A failure leaves no partial output: no lines, and the heading untouched.
    EXPECT_TRUE(listing.lines.empty());
    EXPECT_EQ(listing.heading, "(unchanged)");
  }
}

}  // namespace
}  // namespace vornak
