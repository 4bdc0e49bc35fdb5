// What vnk says when a command cannot do its job: "vnk CMD: what failed:
// why", the file or drive named, and the command to use where one exists.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/drives.h"
#include "tests/support/fixtures.h"

namespace vornak {
namespace {

using test::CommandResult;
using test::Vnk;

// The raw disk's name holds a space, so the hint must quote it for a shell. list, info and export
// must all print nothing on stdout and write no out.img, and a text file of another size must get
// only the first line.
TEST(VnkMessages, ARawImageGivenToAnImageCommandPointsToLsAndImport) {
  test::TempDir dir;
  const std::string raw = dir.File("my disk.img");
  test::MakeFatDisk(raw, 720);
  const std::string text = dir.File("notes.vnk");
  test::WriteBytes(text, test::BytesOf("Dear diary"));
  for (const std::string command : {"list", "info", "export"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> words{command, raw};
    if (command == "export") words.push_back(dir.File("out.img"));
    const CommandResult result = Vnk(words);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "vnk " + command + ": \"" + raw +
                              "\" is no Vornak image: its header or its sectors are not those of one\n"
                              "vnk " + command + ": it has the size of a raw floppy image: \"vnk ls '" + raw +
                              "'\" lists its files, \"vnk import '" + raw + "' IMAGE\" makes an image of it\n");
    // A file of another size gets no such hint.
    words[1] = text;
    EXPECT_EQ(Vnk(words).err, "vnk " + command + ": \"" + text +
                                  "\" is no Vornak image: its header or its sectors are not those of one\n");
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.img")));
}

// Halving an imported image keeps its header but loses sectors. ls, cat and extract must call this
// a header naming a format its sectors do not match, and extract must not create its output
// folder.
TEST(VnkMessages, AnImageCutShortIsNamedByTheFileCommands) {
  test::TempDir dir;
  const std::string raw = dir.File("disk.img"), image = dir.File("cut.vnk");
  test::MakeFatDisk(raw, 720);
  ASSERT_EQ(Vnk({"import", raw, image}).exitCode, 0);
  test::Bytes bytes = test::ReadBytes(image);
  bytes.resize(bytes.size() / 2);
  test::WriteBytes(image, bytes);
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"ls", image}, {"cat", image, "X.TXT"}, {"extract", image, dir.File("out")}}) {
    SCOPED_TRACE(words[0]);
    const CommandResult result = Vnk(words);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "vnk " + words[0] + ": \"" + image +
                              "\" is no Vornak image: its header names a format its sectors do not match\n");
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("out")));
}

// An empty file and a missing file behind A: each count as a drive without a disk. The four
// commands, with the drive written as A:, as a:, or implied by dir, must all begin their message
// with "A: holds".
TEST(VnkMessages, ADriveWithoutADiskIsNamed) {
  test::TempDir dir;
  const std::string empty = dir.File("empty.img");
  test::WriteBytes(empty, {});
  for (const std::string& behind : {empty, dir.File("missing.img")}) {
    test::ScopedEnvironment drive({{"VORNAK_DRIVE_A", behind}, {"VORNAK_DRIVE_B", std::nullopt}});
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"ls", "A:"}, {"cat", "a:", "X.TXT"}, {"extract", "A:", dir.File("out")}, {"dir"}}) {
      SCOPED_TRACE(behind + " " + words[0]);
      const CommandResult result = Vnk(words);
      EXPECT_EQ(result.exitCode, 1);
      // rfind from position 0 can only return 0 when err begins with the prefix, so this is a
      // starts-with check.
      EXPECT_EQ(result.err.rfind("vnk " + words[0] + ": A: holds ", 0), 0u) << result.err;
      EXPECT_FALSE(std::filesystem::exists(dir.File("out")));
    }
  }
}

}  // namespace
}  // namespace vornak
