// What every vnk command that reads an image refuses, and how: a header that
// lies about its sectors, a file that is no regular file, an output that is
// the command's own input, and a payload that ends like a description block.
// Each refusal comes before anything is written or shown.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "image/image_format.h"
#include "files/files.h"
#include "tests/support/drives.h"
#include "tests/support/fixtures.h"
#include "tests/support/reference_image.h"

namespace vornak {
namespace {

using test::Bytes;
using test::Join;
using test::Vnk;

// What vnk prints for a file that is no image.

Bytes Header360(uint16_t sectorCount, bool compressed) {
  ImageHeader header = kDiskFormats[3].Header();
  header.SectorCount = sectorCount;
  header.Compressed = compressed ? 1 : 0;
  auto bytes = header.ToBytes();
  return Bytes(bytes.begin(), bytes.end());
}

Bytes Stream(const Bytes& data) { return test::ReferenceCompress(data).value(); }

// Drives A: and B: are 360 KB disk images; `disk` is a 360 KB disk with files.
class VnkReaders : public ::testing::Test {
 protected:
  void SetUp() override {
    test::MakeFatDisk(a, 360, "FILES");
    test::PutFile(a, "::README.TXT", test::BytesOf("Keep this disk."));
    test::MakeFatDisk(b, 360);
    disk = test::ReadBytes(a);
  }

  // The commands that read `image`, in an order in which a sound image passes
  // them all; `out` is the file export writes.
  std::vector<std::vector<std::string>> Readers(const std::string& image) const {
    return {{"list", image},          {"info", image},
            {"describe", image},      {"export", image, out},
            {"restore", "B:", image, "--yes"}, {"verify", "B:", image}};
  }

  test::TempDir dir;
  const std::string a = dir.File("a.img"), b = dir.File("b.img"), out = dir.File("out.img");
  test::ScopedEnvironment drives{{{"VORNAK_DRIVE_A", a}, {"VORNAK_DRIVE_B", b}}};
  Bytes disk;
};

TEST_F(VnkReaders, AHeaderThatLiesIsRefusedBeforeAnythingIsWrittenOrShown) {
  const std::size_t sectorBytes = disk.size();
  Bytes longer = disk;
  longer.resize(sectorBytes + 512, 0xE5);
  const Bytes prefix(disk.begin(), disk.begin() + 100 * 512);
  struct Case {
    const char* lie;
    Bytes file;
  };
  const Case cases[] = {
      {"SectorCount 0, raw", Join({Header360(0, false), disk})},
      {"SectorCount 100, 100 raw sectors", Join({Header360(100, false), prefix})},
      {"SectorCount 100, a stream of 100 sectors", Join({Header360(100, true), Stream(prefix)})},
      {"SectorCount of the 720 KB format", Join({Header360(1440, false), disk, disk})},
      {"SectorCount 0, an empty stream", Join({Header360(0, true), Bytes(8, 0)})},
      {"stream one sector short",
       Join({Header360(720, true), Stream(Bytes(disk.begin(), disk.end() - 512))})},
      {"stream one sector long", Join({Header360(720, true), Stream(longer)})},
      {"raw file one byte short", Join({Header360(720, false), Bytes(disk.begin(), disk.end() - 1)})},
      {"raw file half the disk", Join({Header360(720, false), Bytes(disk.begin(), disk.begin() + 184320)})},
  };
  const Bytes driveB = test::ReadBytes(b);
  const std::string image = dir.File("lying.vnk");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lie);
    test::WriteBytes(image, c.file);
    for (const std::vector<std::string>& command : Readers(image)) {
      SCOPED_TRACE(command[0]);
      test::CommandResult result = Vnk(command);
      EXPECT_EQ(result.exitCode, 1);
      EXPECT_EQ(result.out, "");
      // Every command says it in vnk's words (restore and verify with the
      // command that takes a raw image).
      const std::string said = "vnk " + command[0] + ": \"" + image +
                               "\" is no Vornak image: its header or its sectors are not those of one";
      EXPECT_EQ(result.err.rfind(said, 0), 0u) << result.err;
      EXPECT_FALSE(std::filesystem::exists(out));
      EXPECT_EQ(test::ReadBytes(b), driveB);
      EXPECT_EQ(test::ReadBytes(image), c.file);
    }
  }
  // The same disk under an honest header is taken by every command.
  test::WriteBytes(image, Join({Header360(720, true), Stream(disk)}));
  for (const std::vector<std::string>& command : Readers(image)) {
    test::CommandResult result = Vnk(command);
    EXPECT_EQ(result.exitCode, 0) << command[0] << ": " << result.err;
  }
  EXPECT_EQ(test::ReadBytes(out), disk);
  EXPECT_EQ(test::ReadBytes(b), disk);
}

TEST_F(VnkReaders, OnlyARegularFileIsReadAndNothingWaits) {
  const std::string fifo = dir.File("pipe.vnk");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = dir.File("folder.vnk");
  std::filesystem::create_directory(folder);
  const Bytes driveB = test::ReadBytes(b);
  for (const std::string& file : {fifo, folder, std::string("/dev/zero")}) {
    SCOPED_TRACE(file);
    std::vector<std::vector<std::string>> commands = Readers(file);
    commands.push_back({"import", file, dir.File("new.vnk")});
    commands.push_back({"describe", file, "--set", "x"});
    for (const std::vector<std::string>& command : commands) {
      SCOPED_TRACE(command[0]);
      test::CommandResult result = test::VnkWithin(10, command);
      EXPECT_EQ(result.exitCode, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_NE(result.err.find(file), std::string::npos) << result.err;
    }
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(std::filesystem::exists(dir.File("new.vnk")));
    EXPECT_EQ(test::ReadBytes(b), driveB);
  }
  EXPECT_EQ(test::VnkWithin(10, {"import", fifo, dir.File("new.vnk")}).err,
            "vnk import: Cannot open \"" + fifo + "\": it is not a regular file\n");

  // A symbolic link to a real image or raw disk is followed.
  test::WriteBytes(dir.File("real.img"), disk);
  ASSERT_EQ(Vnk({"import", a, dir.File("real.vnk")}).exitCode, 0);
  std::filesystem::create_symlink(dir.File("real.vnk"), dir.File("link.vnk"));
  std::filesystem::create_symlink(dir.File("real.img"), dir.File("link.img"));
  for (const std::vector<std::string>& command : Readers(dir.File("link.vnk"))) {
    test::CommandResult result = test::VnkWithin(10, command);
    EXPECT_EQ(result.exitCode, 0) << command[0] << ": " << result.err;
  }
  EXPECT_EQ(test::ReadBytes(out), disk);
  EXPECT_EQ(Vnk({"list", dir.File("link.vnk")}).out, "README.TXT\n");
  ASSERT_EQ(test::VnkWithin(10, {"import", dir.File("link.img"), dir.File("again.vnk")}).exitCode, 0);
  EXPECT_EQ(test::ReadBytes(dir.File("again.vnk")), test::ReadBytes(dir.File("real.vnk")));
}

TEST_F(VnkReaders, ACommandDoesNotWriteOverItsOwnInput) {
  const std::string raw = dir.File("disk.img"), image = dir.File("disk.vnk");
  test::WriteBytes(raw, disk);
  ASSERT_EQ(Vnk({"import", raw, image}).exitCode, 0);
  const Bytes imageBytes = test::ReadBytes(image);
  std::filesystem::create_symlink(image, dir.File("image-link"));
  std::filesystem::create_symlink(raw, dir.File("raw-link"));
  std::filesystem::create_hard_link(image, dir.File("image-hard"));
  std::filesystem::create_hard_link(raw, dir.File("raw-hard"));
  struct Case {
    std::vector<std::string> command;
  };
  const Case cases[] = {
      {{"export", image, image}},
      {{"export", image, dir.File("image-link")}},
      {{"export", dir.File("image-link"), image}},
      {{"export", image, dir.File("image-hard")}},
      {{"import", raw, raw}},
      {{"import", raw, dir.File("raw-link")}},
      {{"import", dir.File("raw-hard"), raw}},
      {{"import", dir.File("raw-link"), dir.File("raw-hard")}},
      // Drive A: is the raw disk a.img.
      {{"save", "A:", a, "--force"}},
      {{"save", "A:", dir.File("a-link"), "--force"}},
      {{"restore", "A:", a, "--yes"}},
      // The map of a save is an output too.
      {{"save", "A:", dir.File("new.vnk"), "--force", "--map", a}},
      {{"save", "A:", dir.File("new.vnk"), "--force", "--map", dir.File("a-link")}},
      {{"save", "A:", dir.File("new.vnk"), "--force", "--map", dir.File("a-hard")}},
  };
  std::filesystem::create_symlink(a, dir.File("a-link"));
  std::filesystem::create_hard_link(a, dir.File("a-hard"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command[0] + " " + c.command[1] + " " + c.command[2]);
    test::CommandResult result = Vnk(c.command);
    EXPECT_EQ(result.exitCode, 1);
    // The output refused: the map where there is one, else the third word.
    const auto map = std::find(c.command.begin(), c.command.end(), "--map");
    const std::string& output = map != c.command.end() ? map[1] : c.command[2];
    EXPECT_EQ(result.err, "\"" + output + "\" is the file being read: a command does not write over its own input\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("new.vnk")));
    EXPECT_EQ(test::ReadBytes(image), imageBytes);
    EXPECT_EQ(test::ReadBytes(raw), disk);
    EXPECT_EQ(test::ReadBytes(a), disk);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("image-link")));
  }
  // A copy is another file.
  std::filesystem::copy_file(image, dir.File("copy.vnk"));
  EXPECT_EQ(Vnk({"export", image, dir.File("copy.vnk"), "--force"}).exitCode, 0);
  EXPECT_EQ(test::ReadBytes(dir.File("copy.vnk")), disk);
}

// A 1.44 MB floppy holding one image file with a description, and nothing
// after it: its compressed image's stream ends with the inner file's block.
TEST_F(VnkReaders, APayloadThatEndsLikeABlockKeepsEveryByte) {
  const std::string inner = dir.File("inner.vnk"), floppy = dir.File("floppy.img");
  ASSERT_EQ(Vnk({"import", a, inner, "--description", "the inner disk"}).exitCode, 0);
  test::MakeFatDisk(floppy, 1440);
  test::PutFile(floppy, "::INNER.VNK", test::ReadBytes(inner));
  const std::string image = dir.File("outer.vnk");
  ASSERT_EQ(Vnk({"import", floppy, image}).exitCode, 0);
  const Bytes bare = test::ReadBytes(image);
  const Bytes innerBlock = test::DescriptionBlockBytes("the inner disk");
  ASSERT_TRUE(std::equal(innerBlock.begin(), innerBlock.end(), bare.end() - static_cast<std::ptrdiff_t>(innerBlock.size())))
      << "the fixture's stream must end like a block";

  test::CommandResult read = Vnk({"describe", image});
  EXPECT_EQ(read.exitCode, 0);
  EXPECT_EQ(read.out, "");
  EXPECT_NE(Vnk({"info", image}).out.find("Description:  (none)\n"), std::string::npos);
  EXPECT_EQ(Vnk({"describe", image, "--remove"}).exitCode, 0);
  EXPECT_EQ(test::ReadBytes(image), bare);

  ASSERT_EQ(Vnk({"describe", image, "--set", "outer"}).exitCode, 0);
  EXPECT_EQ(test::ReadBytes(image), Join({bare, test::DescriptionBlockBytes("outer")}));
  EXPECT_EQ(Vnk({"describe", image}).out, "outer\n");
  EXPECT_EQ(Vnk({"list", image}).out, "INNER.VNK\n   \n  * * * * * * * * * * *\n  Image Description...\nouter\n");
  ASSERT_EQ(Vnk({"describe", image, "--remove"}).exitCode, 0);
  EXPECT_EQ(test::ReadBytes(image), bare);
  ASSERT_EQ(Vnk({"export", image, out}).exitCode, 0);
  EXPECT_EQ(test::ReadBytes(out), test::ReadBytes(floppy));
}

TEST_F(VnkReaders, DescribeRefusesAFileThatIsNoImage) {
  const std::string notes = dir.File("notes.txt");
  // Text that even ends with a sound description block.
  const Bytes text = Join({test::BytesOf("Dear diary, today I found a box of floppies."),
                           test::DescriptionBlockBytes("diary")});
  test::WriteBytes(notes, text);
  for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
           {"describe", notes}, {"describe", notes, "--set", "x"}, {"describe", notes, "--remove"}}) {
    SCOPED_TRACE(command.back());
    test::CommandResult result = Vnk(command);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "vnk describe: \"" + notes +
                              "\" is no Vornak image: its header or its sectors are not those of one\n");
    EXPECT_EQ(test::ReadBytes(notes), text);
  }
}

}  // namespace
}  // namespace vornak
