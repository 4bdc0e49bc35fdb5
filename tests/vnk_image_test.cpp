// vnk's image commands, run as a user runs them: list, info, describe,
// import and export, their output streams and exit statuses.

#include <gtest/gtest.h>

#include "image/image_format.h"
#include "tests/support/fixtures.h"
#include "tests/support/reference_image.h"

namespace vornak {
namespace {

using test::Bytes;
using test::Vnk;

using test::DescriptionBlockBytes;

// The file an import of `raw` must write.
Bytes ExpectedImage(const Bytes& raw, std::string_view description) {
  // Looks the format up by the raw size alone and dereferences the result at once, so callers must
  // pass only sizes that name a known format. Its code, name and class then fill the expected
  // header.
  const DiskFormat* format = FindDiskFormatByBytes(raw.size());
  return test::ExpectedImageFile(raw, format->FormatCode, format->FormatName, format->FormatClass, description);
}

// A raw disk whose data is stretches of six equal bytes: `runs` runs in all.
Bytes RawWithRuns(std::size_t bytes, std::size_t runs) {
  // Starts from random bytes with a fixed second argument, then writes run i as six copies of
  // (uint8_t)i at offset i * 8, with two random bytes left between runs. For example, run 3 covers
  // bytes 24 to 29 with the value 0x03.
  Bytes raw = test::RandomBytes(bytes, 77);
  for (std::size_t i = 0; i < runs; ++i) {
    std::fill_n(raw.begin() + static_cast<std::ptrdiff_t>(i * 8), 6, static_cast<uint8_t>(i));
  }
  // Past the last run, any byte equal to its predecessor has its top bit flipped. The scan moves
  // left to right, so a flipped byte is itself compared with the next one, and from there on no
  // two neighbouring bytes are equal.
  for (std::size_t i = runs * 8; i < bytes; ++i) {
    if (i > 0 && raw[i] == raw[i - 1]) raw[i] ^= 0x80;  // no further stretches
  }
  return raw;
}

// Each raw disk is imported and must match, byte for byte, the file the reference helper builds;
// it is then exported and must give back the same sectors. The run counts sit on both sides of
// 5000 and 10000.
TEST(VnkImport, WritesTheExactImageAndExportGivesTheSectorsBack) {
  test::TempDir dir;
  test::MakeFatDisk(dir.File("mkfs.img"), 720, "ARCHIVE");
  test::PutFile(dir.File("mkfs.img"), "::LETTER.TXT", test::BytesOf(std::string(5000, 'x') + "Dear Sir,"));
  struct Case {
    const char* name;
    Bytes raw;
    std::string description;
  };
  const Case cases[] = {
      {"a disk made by mkfs.fat and mcopy", test::ReadBytes(dir.File("mkfs.img")), "Letters, 1991"},
      {"random bytes stay raw", test::RandomBytes(1228800, 4), "noise"},
      {"a blank 360 KB disk", Bytes(368640, 0), ""},
      {"5000 runs", RawWithRuns(1474560, 5000), ""},
      {"5001 runs", RawWithRuns(1474560, 5001), ""},
      {"10000 runs", RawWithRuns(1474560, 10000), "growth"},
      {"10001 runs", RawWithRuns(1474560, 10001), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteBytes(dir.File("in.img"), c.raw);
    // --force is needed from the second case on, because out.vnk is left over from the previous
    // case.
    std::vector<std::string> import{"import", dir.File("in.img"), dir.File("out.vnk"), "--force"};
    // An empty description adds no option, so those cases check an image written with no
    // description.
    if (!c.description.empty()) import.insert(import.end(), {"--description", c.description});
    test::CommandResult imported = Vnk(import);
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(imported.out, "");
    EXPECT_EQ(test::ReadBytes(dir.File("out.vnk")), ExpectedImage(c.raw, c.description));

    test::CommandResult exported = Vnk({"export", dir.File("out.vnk"), dir.File("back.img"), "--force"});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_EQ(test::ReadBytes(dir.File("back.img")), c.raw);
  }
}

// 1474561 is one byte more than a 1.44 MB disk, a size that no format has. The refusal must name
// that size, and old.vnk must keep its bytes despite --force.
TEST(VnkImport, RefusesAFileThatIsNotAWholeDisk) {
  test::TempDir dir;
  test::WriteBytes(dir.File("odd.img"), Bytes(1474561, 0));
  test::WriteBytes(dir.File("old.vnk"), test::BytesOf("keep me"));
  test::CommandResult result = Vnk({"import", dir.File("odd.img"), dir.File("old.vnk"), "--force"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("1474561 bytes"), std::string::npos) << result.err;
  EXPECT_EQ(test::ReadBytes(dir.File("old.vnk")), test::BytesOf("keep me"));
}

// Names with accents, spaces and lowercase letters go through mtools as long names. The exact
// stdout ends with the star line and the description, and stderr stays empty.
TEST(VnkList, PrintsTheListingLinesAndNothingElse) {
  test::TempDir dir;
  const std::string disk = dir.File("disk.img");
  test::MakeFatDisk(disk, 1440, "LABEL");
  test::PutFile(disk, "::Café document.txt", test::BytesOf("x"));
  test::Mtools("mmd", {"-i", disk, "::GAMES"});
  ASSERT_EQ(Vnk({"import", disk, dir.File("disk.vnk"), "--description", "Mixed bag"}).exitCode, 0);

  test::CommandResult listed = Vnk({"list", dir.File("disk.vnk")});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_EQ(listed.out,
            "Café document.txt\nGAMES   <DIR>\n   \n  * * * * * * * * * * *\n"
            "  Image Description...\nMixed bag\n");
  EXPECT_EQ(listed.err, "");
}

// Files vnk must refuse: the system's message on stderr, nothing on stdout, status 1.
TEST(VnkImage, HostileFilesEndInTheirMessage) {
  // A raw-sector 360 KB header of kImageHeaderSize bytes; `compressed` is a copy of it whose byte
  // 21 marks it as compressed, for the run case.
  test::TempDir dir;
  Bytes header(kImageHeaderSize, 0);
  header[0] = 0xD0;
  header[1] = 0x02;
  header[3] = 4;
  const std::string name = "360KB 5.25 Disk";
  std::copy(name.begin(), name.end(), header.begin() + 4);
  Bytes compressed = header;
  compressed[21] = 1;
  auto with = [](Bytes head, Bytes tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  struct Case {
    const char* name;
    Bytes file;
  };
  // The run case reads as 368640 total bytes (00 A0 05 00) followed by a run count of 0x7FFFFFFF
  // (FF FF FF FF 7F in order: FF FF FF 7F), both least significant byte first, with no run data
  // after them.
  const Case cases[] = {
      {"cut header", Bytes(header.begin(), header.begin() + 10)},
      {"short raw payload", with(header, Bytes(1000, 0))},
      {"run count past the end", with(compressed, {0x00, 0xA0, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0x7F})},
      {"trailer longer than the file", with(header, DescriptionBlockBytes("x"))},
      {"text file", test::BytesOf("These are my notes about the floppies in the attic.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteBytes(dir.File("bad.vnk"), c.file);
    // Every case goes through list, info and export; only export gets an output path. All three
    // must give the same one-line message and print nothing on stdout.
    for (const std::string command : {"list", "info", "export"}) {
      SCOPED_TRACE(command);
      std::vector<std::string> words{command, dir.File("bad.vnk")};
      if (command == "export") words.push_back(dir.File("out.img"));
      test::CommandResult result = Vnk(words);
      EXPECT_EQ(result.exitCode, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err,
                "vnk " + command + ": \"" + dir.File("bad.vnk") + "\" is no Vornak image: its header or its sectors "
                "are not those of one\n");
    }
    // Checked after all three commands, so no refused export may leave out.img behind.
    EXPECT_FALSE(files::FileExists(dir.File("out.img")));
  }
  // A file that cannot be opened gets a different message, which ends with the system's error
  // text.
  test::CommandResult missing = Vnk({"list", dir.File("none.vnk")});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "vnk list: Cannot open \"" + dir.File("none.vnk") + "\": No such file or directory\n");
}

TEST(VnkDescribe, PrintsReplacesAndRemoves) {
  test::TempDir dir;
  const std::string image = dir.File("d.vnk");
  // A blank 360 KB disk of 0xF6 bytes; `bare` keeps the imported file with no description, to
  // compare against after each change.
  test::WriteBytes(dir.File("blank.img"), Bytes(368640, 0xF6));
  ASSERT_EQ(Vnk({"import", dir.File("blank.img"), image}).exitCode, 0);
  const Bytes bare = test::ReadBytes(image);

  // An image with no description prints nothing at all, not even an empty line.
  EXPECT_EQ(Vnk({"describe", image}).out, "");
  // Each line break between the lines becomes one blank; at the ends it goes.
  EXPECT_EQ(Vnk({"describe", image, "--set", "\nLine one\nline two\r\nand three\r\n"}).exitCode, 0);
  EXPECT_EQ(Vnk({"describe", image}).out, "Line one line two and three\n");
  // The --set=value form must work like the form with a separate argument.
  EXPECT_EQ(Vnk({"describe", image, "--set=Second"}).exitCode, 0);
  // The file must be `bare` plus exactly one block for "Second", so setting a description again
  // replaces the earlier block instead of adding a second one.
  Bytes expected = bare;
  const Bytes block = DescriptionBlockBytes("Second");
  expected.insert(expected.end(), block.begin(), block.end());
  EXPECT_EQ(test::ReadBytes(image), expected);
  EXPECT_NE(Vnk({"info", image}).out.find("Description:  Second\n"), std::string::npos);

  // Removing the description, and setting an empty text, both bring the file back to `bare`
  // exactly.
  EXPECT_EQ(Vnk({"describe", image, "--remove"}).exitCode, 0);
  EXPECT_EQ(test::ReadBytes(image), bare);
  EXPECT_EQ(Vnk({"describe", image, "--set", "x"}).exitCode, 0);
  EXPECT_EQ(Vnk({"describe", image, "--set", ""}).exitCode, 0);
  EXPECT_EQ(test::ReadBytes(image), bare);

  // A 257-character text, and --set together with --remove, are usage errors with status 2; a
  // missing image gives status 1. None of the three may change the image.
  EXPECT_EQ(Vnk({"describe", image, "--set", std::string(257, 'a')}).exitCode, 2);
  EXPECT_EQ(Vnk({"describe", image, "--set", "a", "--remove"}).exitCode, 2);
  EXPECT_EQ(Vnk({"describe", dir.File("none.vnk"), "--set", "a"}).exitCode, 1);
  EXPECT_EQ(test::ReadBytes(image), bare);
}

TEST(VnkImage, InfoShowsTheHeaderAndThePayload) {
  test::TempDir dir;
  // A blank 720 KB disk. Each expected line must appear somewhere in info's output, in any order.
  test::WriteBytes(dir.File("blank.img"), Bytes(737280, 0));
  ASSERT_EQ(Vnk({"import", dir.File("blank.img"), dir.File("b.vnk")}).exitCode, 0);
  test::CommandResult info = Vnk({"info", dir.File("b.vnk")});
  EXPECT_EQ(info.exitCode, 0);
  for (const char* line : {"Format:       720KB 3.5 Disk\n", "FormatCode:   3\n", "FormatClass:  2\n",
                           "SectorCount:  1440 (737280 bytes)\n", "Compressed:   1\n",
                           "Description:  (none)\n"}) {
    EXPECT_NE(info.out.find(line), std::string::npos) << line << " in\n" << info.out;
  }
}

// Help and version exit 0. No command, an unknown command or help topic, a wrong number of
// operands, an unknown option, and an option missing its value all exit 2.
TEST(Vnk, AnswersUsageErrorsWithStatus2) {
  struct Case {
    std::vector<std::string> words;
    int status;
  };
  const Case cases[] = {
      {{}, 2},
      {{"--help"}, 0},
      {{"help", "import"}, 0},
      {{"list", "--help"}, 0},
      {{"--version"}, 0},
      {{"frobnicate"}, 2},
      {{"help", "frobnicate"}, 2},
      {{"list"}, 2},
      {{"list", "a", "b"}, 2},
      {{"import", "a", "b", "--colour"}, 2},
      {{"import", "a", "b", "--description"}, 2},
  };
  for (const Case& c : cases) {
    test::CommandResult result = Vnk(c.words);
    EXPECT_EQ(result.exitCode, c.status) << testing::PrintToString(c.words) << result.err;
  }
  EXPECT_NE(Vnk({"--help"}).out.find("import RAW IMAGE"), std::string::npos);
}

// Data that cannot all reach stdout (a full disk) is a failure: a script
// must not take a listing cut short for the whole of it.
TEST(Vnk, OutputThatCannotBeWrittenIsAFailure) {
  // Skipped where a write to /dev/full succeeds, since the test needs every write to stdout to
  // fail.
  if (test::Run({"sh", "-c", "echo x >/dev/full"}).exitCode == 0) GTEST_SKIP() << "/dev/full does not refuse writes here";
  test::TempDir dir;
  const std::string raw = dir.File("disk.img"), image = dir.File("disk.vnk");
  test::MakeFatDisk(raw, 360, "FULL");
  test::PutFile(raw, "::README.TXT", test::BytesOf("hello"));
  ASSERT_EQ(Vnk({"import", raw, image, "--description", "to the full disk"}).exitCode, 0);
  // --help takes no file; the other commands get the image path in single quotes, so sh keeps it
  // as one word.
  for (const std::string command : {"list", "info", "describe", "ls", "--help"}) {
    SCOPED_TRACE(command);
    const std::string file = command == "--help" ? "" : " '" + image + "'";
    // Each command runs under sh with stdout sent to /dev/full, so every write to it fails while
    // stderr is still captured.
    test::CommandResult result = test::Run({"sh", "-c", std::string(VNK_PATH) + " " + command + file + " >/dev/full"});
    EXPECT_EQ(result.exitCode, 1);
    const std::string label = command == "ls" ? "Volume label: FULL\n" : "";  // on stderr, as it was meant
    EXPECT_EQ(result.err, label + "vnk: stdout could not be written: No space left on device\n");
  }
}

}  // namespace
}  // namespace vornak
