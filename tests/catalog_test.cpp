// vnk catalog against the tools archivists use today: on disks made with
// mkfs.fat and mtools, every allocated file that fiwalk lists is in the DFXML
// with the same path, size, times and digests, in two time zones; the CSV
// read back by Python's csv module gives the md5sum and sha1sum of the files
// mcopy copies out, from a raw image as from a compressed one; and a folder
// of good, damaged and hostile images gives one record for each, names with
// control characters escaped in all three forms.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "fat/fat12.h"
#include "tests/support/drives.h"
#include "tests/support/fixtures.h"

namespace vornak {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::CommandResult;
using test::Vnk;
using Lines = std::vector<std::string>;

// Reads a catalogue with Python's own parsers (a document that is not
// well-formed fails it) and prints one line per record:
//   dfxml: allocated regular files: path|size|mtime|atime|crtime|md5|sha1
//          (digests left out for an empty file, which fiwalk does not hash)
//   csv:   files still there: path|md5|sha1
//   json:  per image: name|kind|error?|damage count, then per entry:
//          path|deleted|digests?|damage?
constexpr std::string_view kReader = R"(
import csv, json, sys, xml.etree.ElementTree as ET
mode, path = sys.argv[1], sys.argv[2]
def local(tag): return tag.rsplit('}', 1)[-1]
if mode == 'dfxml':
    for item in ET.parse(path).getroot().iter():
        if local(item.tag) != 'fileobject': continue
        f = {}
        for child in item:
            key = child.get('type') if local(child.tag) == 'hashdigest' else local(child.tag)
            f[key] = child.text or ''
        if f.get('name_type') != 'r' or 'alloc' not in f or f['filename'].endswith('(Volume Label Entry)'):
            continue
        size = int(f['filesize'])
        print('|'.join([f['filename'], str(size), f.get('mtime', ''), f.get('atime', ''), f.get('crtime', ''),
                        f.get('md5', '') if size else '', f.get('sha1', '') if size else '']))
elif mode == 'csv':
    with open(path, newline='', encoding='utf-8') as data:
        for row in csv.DictReader(data):
            if row['type'] == 'file' and row['deleted'] == 'no':
                print('|'.join([row['path'], row['md5'], row['sha1']]))
else:
    with open(path, encoding='utf-8') as data:
        for image in json.load(data):
            print('|'.join([image['image'].rsplit('/', 1)[-1], image['kind'], 'error' if image['error'] else '',
                            str(len(image['damaged']))]))
            for f in image['files']:
                print('|'.join([f['path'], 'deleted' if f['deleted'] else '', 'digests' if f['md5'] else '',
                                'damaged' if f['damaged'] else '']))
)";

// The lines kReader prints for a catalogue, sorted for dfxml and csv (whose
// order is not the point), in order for json.
Lines ReadCatalogue(const std::string& mode, const std::string& path) {
  CommandResult read = test::Run({"python3", "-c", std::string(kReader), mode, path});
  EXPECT_EQ(read.exitCode, 0) << mode << " " << path << ": " << read.err;
  Lines lines;
  std::istringstream out(read.out);
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  if (mode != "json") std::sort(lines.begin(), lines.end());
  return lines;
}

// The environment setting of a time zone, for a ScopedEnvironment.
std::vector<std::pair<std::string, std::optional<std::string>>> TimeZone(const std::string& zone) {
  return {{"TZ", zone}};
}

std::string Digest(const std::string& tool, const std::string& path) {
  CommandResult sum = test::Run({tool, path});
  EXPECT_EQ(sum.exitCode, 0) << sum.err;
  return sum.out.substr(0, sum.out.find(' '));
}


// A disk of `kb` KB with nested folders, long and accented names, a name
// with XML's own characters, an empty file, dates across the years (one in
// summer time), a fragmented file, and GONE.BIN deleted last so that its
// clusters stay free; returns GONE.BIN's bytes. Made in UTC, so that its bytes
// do not depend on the machine.
Bytes MakeRichDisk(const std::string& disk, int kb) {
  test::ScopedEnvironment utc(TimeZone("UTC0"));
  test::MakeFatDisk(disk, kb, "FILES");
  test::Mtools("mmd", {"-i", disk, "::DOCS", "::DOCS/Deep", "::Ünïcødé folder"});
  test::PutDatedFile(disk, "::zero", {}, 479000000);                // 1985-03-06 23:33:20
  test::PutDatedFile(disk, "::ONE.TXT", {'x'}, 946684798);          // 1999-12-31 23:59:58
  test::PutDatedFile(disk, "::DOCS/Deep/Long name with ée and ß.text", test::RandomBytes(40000, 2), 2128000000);
  test::PutDatedFile(disk, "::Ünïcødé folder/R&D's notes; v1.txt", test::RandomBytes(3, 3), 1277900000);  // July
  // A hole left by a deleted file, then a larger file that fills it and
  // goes on after the next one: a fragmented chain.
  test::PutDatedFile(disk, "::HOLE.BIN", test::RandomBytes(3000, 4), 978310862);
  test::PutDatedFile(disk, "::AFTER.BIN", test::RandomBytes(1500, 5), 1012615322);
  test::Mtools("mdel", {"-i", disk, "::HOLE.BIN"});
  test::PutDatedFile(disk, "::DOCS/Fragmented file.bin", test::RandomBytes(9000, 6), 1046660584);
  const Bytes deleted = test::RandomBytes(2500, 7);
  test::PutDatedFile(disk, "::GONE.BIN", deleted, 1081051444);
  test::Mtools("mdel", {"-i", disk, "::GONE.BIN"});
  return deleted;
}

class CatalogTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (test::ToolPath("python3").empty()) GTEST_SKIP() << "python3 is not installed";
  }
  test::TempDir dir_;
};

TEST_P(CatalogTest, AgreesWithFiwalkInEveryTimeZone) {
  if (test::ToolPath("fiwalk").empty()) GTEST_SKIP() << "fiwalk is not installed (Debian: sleuthkit)";
  const std::string disk = dir_.File("disk.img");
  MakeRichDisk(disk, GetParam());
  CommandResult clusters = test::Run({"mshowfat", "-i", disk, "::DOCS/Fragmented file.bin"});
  EXPECT_NE(clusters.out.find("> <"), std::string::npos) << "not fragmented: " << clusters.out;

  // New York's rule written out, so that no time zone database is needed.
  for (const char* zone : {"UTC0", "EST5EDT,M3.2.0,M11.1.0"}) {
    SCOPED_TRACE(zone);
    test::ScopedEnvironment timeZone(TimeZone(zone));
    const std::string theirs = dir_.File("fiwalk.xml");
    fs::remove(theirs);
    CommandResult walked = test::Run({"fiwalk", "-X", theirs, disk});
    ASSERT_EQ(walked.exitCode, 0) << walked.err;
    const std::string ours = dir_.File("vnk.xml");
    CommandResult catalogued = Vnk({"catalog", disk, "-o", ours});
    EXPECT_EQ(catalogued.exitCode, 0) << catalogued.err;

    const Lines expected = ReadCatalogue("dfxml", theirs);
    ASSERT_GE(expected.size(), 6u);
    EXPECT_EQ(ReadCatalogue("dfxml", ours), expected);
  }
}

TEST_P(CatalogTest, CsvGivesTheDigestsOfWhatMcopyCopiesFromRawAndCompressedImages) {
  const std::string disk = dir_.File("disk.img");
  const Bytes deleted = MakeRichDisk(disk, GetParam());
  const std::string image = dir_.File("disk.vnk");
  ASSERT_EQ(Vnk({"import", disk, image, "--description", "Box 12, disk 3"}).exitCode, 0);
  ASSERT_NE(test::ReadBytes(image)[21], 0) << "the image is not compressed";

  const std::string copied = dir_.File("mcopy");
  test::Mtools("mcopy", {"-s", "-m", "-i", disk, "::", copied});
  Lines expected;
  for (const auto& item : fs::recursive_directory_iterator(copied)) {
    if (!item.is_regular_file()) continue;
    const std::string path = item.path().string();
    expected.push_back(fs::relative(item.path(), copied).string() + "|" + Digest("md5sum", path) + "|" +
                       Digest("sha1sum", path));
  }
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(expected.size(), 6u);

  for (const std::string& source : {disk, image}) {
    SCOPED_TRACE(source);
    const std::string csv = dir_.File("catalogue.csv");
    CommandResult catalogued = Vnk({"catalog", "--format", "csv", source, "-o", csv});
    EXPECT_EQ(catalogued.exitCode, 0) << catalogued.err;
    EXPECT_EQ(ReadCatalogue("csv", csv), expected);
  }

  // The deleted file, with its bytes still on free clusters, and the image's
  // own facts.
  const std::string gone = dir_.File("gone");
  test::WriteBytes(gone, deleted);
  CommandResult json = Vnk({"catalog", "--format", "json", "--deleted", image});
  EXPECT_EQ(json.exitCode, 0) << json.err;
  EXPECT_NE(json.out.find("\"path\": \"?ONE.BIN\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"md5\": \"" + Digest("md5sum", gone) + "\""), std::string::npos);
  EXPECT_NE(json.out.find("\"sha256\": \"" + Digest("sha256sum", disk) + "\""), std::string::npos);
  EXPECT_NE(json.out.find("\"description\": \"Box 12, disk 3\""), std::string::npos);
  EXPECT_NE(json.out.find("\"volume_label\": \"FILES\", \"serial_number\": \"1234-ABCD\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CatalogTest, ::testing::Values(1440, 720));

// The FAT12 entry of `cluster` in both FAT copies of a disk whose FATs are
// `fatSectors` long each, from sector 1.
void SetFatEntry(Bytes& disk, int fatSectors, uint16_t cluster, uint16_t value) {
  for (int copy = 0; copy < 2; ++copy) {
    const std::size_t at = 512 + std::size_t(copy * fatSectors) * 512 + cluster * 3 / 2;
    if (cluster & 1) {
      disk[at] = static_cast<uint8_t>((disk[at] & 0x0F) | ((value & 0x0F) << 4));
      disk[at + 1] = static_cast<uint8_t>(value >> 4);
    } else {
      disk[at] = static_cast<uint8_t>(value);
      disk[at + 1] = static_cast<uint8_t>((disk[at + 1] & 0xF0) | (value >> 8));
    }
  }
}

TEST(CatalogFolder, OneRecordForEachGoodDamagedAndHostileImage) {
  if (test::ToolPath("python3").empty()) GTEST_SKIP() << "python3 is not installed";
  test::TempDir dir;
  const std::string box = dir.File("box");
  fs::create_directories(box + "/sub");

  test::MakeFatDisk(box + "/good.img", 720);
  test::PutFile(box + "/good.img", "::HELLO.TXT", test::BytesOf("hello\n"));
  test::MakeFatDisk(box + "/sub/nested.img", 360);

  // A file whose chain breaks off after its first cluster (360 KB: clusters
  // of 1024 bytes, FATs of two sectors).
  const std::string broken = dir.File("broken.img");
  test::MakeFatDisk(broken, 360);
  test::PutFile(broken, "::BROKEN.BIN", test::RandomBytes(3000, 1));
  test::PutFile(broken, "::WHOLE.TXT", test::BytesOf("whole"));
  Bytes bytes = test::ReadBytes(broken);
  SetFatEntry(bytes, 2, 2, 0);
  test::WriteBytes(box + "/damaged.img", bytes);

  // A compressed image of a disk whose only file's chain loops.
  SetFatEntry(bytes, 2, 2, 2);
  test::WriteBytes(broken, bytes);
  ASSERT_EQ(Vnk({"import", broken, box + "/loop.vnk"}).exitCode, 0);
  // An image cut short, and a file too short for any disk.
  Bytes cut = test::ReadBytes(box + "/loop.vnk");
  cut.resize(100);
  test::WriteBytes(box + "/hostile.vnk", cut);
  test::WriteBytes(box + "/short.img", Bytes(100, 0xF6));
  test::WriteBytes(box + "/notes.txt", test::BytesOf("not an image"));

  // A long name with a control character, XML's own characters and CSV's.
  const std::string named = box + "/names.img";
  test::MakeFatDisk(named, 1440);
  Bytes disk = test::ReadBytes(named);
  Bytes shortEntry = test::ShortEntry("ODDNAME TXT");
  shortEntry[24] = 0x21;  // 1980-01-01
  std::vector<Bytes> entries = test::LongNameEntries("a\x01<b>&'\",.txt");
  for (Bytes& piece : entries) piece[13] = fat::ShortNameChecksum(shortEntry);
  entries.push_back(shortEntry);
  std::size_t at = 19 * 512;  // the root folder of a 1.44 MB disk
  for (const Bytes& entry : entries) {
    std::copy(entry.begin(), entry.end(), disk.begin() + static_cast<std::ptrdiff_t>(at));
    at += entry.size();
  }
  test::WriteBytes(named, disk);

  const std::string json = dir.File("box.json");
  CommandResult catalogued = Vnk({"catalog", "--format", "json", "-R", box, "-o", json});
  EXPECT_EQ(catalogued.exitCode, 1);
  for (const char* said : {"damaged.img: BROKEN.BIN is damaged: its cluster chain breaks off",
                           "loop.vnk: BROKEN.BIN is damaged: its cluster chain loops", "hostile.vnk: This file does not appear",
                           "short.img: neither a Vornak image nor a raw floppy image (100 bytes)"}) {
    EXPECT_NE(catalogued.err.find(said), std::string::npos) << said << "\n" << catalogued.err;
  }
  EXPECT_EQ(ReadCatalogue("json", json), (Lines{
                                             "damaged.img|raw||0",
                                             "BROKEN.BIN|||damaged",
                                             "WHOLE.TXT||digests|",
                                             "good.img|raw||0",
                                             "HELLO.TXT||digests|",
                                             "hostile.vnk|vnk|error|0",
                                             "loop.vnk|vnk||0",
                                             "BROKEN.BIN|||damaged",
                                             "WHOLE.TXT||digests|",
                                             "names.img|raw||0",
                                             "a\\x01<b>&'\",.txt||digests|",
                                             "short.img|raw|error|0",
                                             "nested.img|raw||0",
                                         }));

  // Without -R only the folder's own images; every form holds the odd name
  // escaped and reads back.
  test::ScopedEnvironment utc(TimeZone("UTC0"));  // for the DFXML's times
  for (const std::string format : {"dfxml", "csv"}) {
    SCOPED_TRACE(format);
    const std::string out = dir.File("box." + format);
    CommandResult shallow = Vnk({"catalog", "--format", format, box, "-o", out});
    EXPECT_EQ(shallow.exitCode, 1);
    const std::string text = test::TextOf(test::ReadBytes(out));
    EXPECT_EQ(text.find("nested.img"), std::string::npos);
    EXPECT_EQ(text.find('\x01'), std::string::npos);
    const Lines lines = ReadCatalogue(format, out);
    const std::string odd = format == "csv" ? "a\\x01<b>&'\",.txt|d41d8cd98f00b204e9800998ecf8427e|"
                                              "da39a3ee5e6b4b0d3255bfef95601890afd80709"
                                            : "a\\x01<b>&'\",.txt|0|1980-01-01T00:00:00||||";
    EXPECT_NE(std::find(lines.begin(), lines.end(), odd), lines.end()) << testing::PrintToString(lines);
  }

  // A catalogue is never written over an image it reads, and one that cannot
  // be written is a failure.
  const Bytes good = test::ReadBytes(box + "/good.img");
  CommandResult own = Vnk({"catalog", box, "-o", box + "/good.img"});
  EXPECT_EQ(own.exitCode, 1);
  EXPECT_NE(own.err.find("is the file being read"), std::string::npos) << own.err;
  EXPECT_EQ(test::ReadBytes(box + "/good.img"), good);
  CommandResult nowhere = Vnk({"catalog", box + "/good.img", "-o", dir.File("missing/out.xml")});
  EXPECT_EQ(nowhere.exitCode, 1);
  EXPECT_FALSE(fs::exists(dir.File("missing")));
  // A good image alone is a success, and so is the same disk in a drive.
  EXPECT_EQ(Vnk({"catalog", box + "/good.img"}).exitCode, 0);
  test::ScopedEnvironment drive({{"VORNAK_DRIVE_A", box + "/good.img"}, {"XDG_DATA_HOME", dir.File("data")}});
  CommandResult fromDrive = Vnk({"catalog", "--format", "json", "A:", "-o", json});
  EXPECT_EQ(fromDrive.exitCode, 0) << fromDrive.err;
  EXPECT_EQ(ReadCatalogue("json", json), (Lines{"A:|drive||0", "HELLO.TXT||digests|"}));
  EXPECT_NE(test::TextOf(test::ReadBytes(json)).find("\"sha256\": \"" + Digest("sha256sum", box + "/good.img")),
            std::string::npos);
}

TEST(CatalogUsage, RefusesAnUnknownFormat) {
  CommandResult refused = Vnk({"catalog", "--format", "xls", "x.img"});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("dfxml, csv or json"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace vornak
