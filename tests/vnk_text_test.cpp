// Text in vnk: descriptions go in and come out as UTF-8 and are stored in
// Windows-1252; names on disks made by mtools read as mdir reads them; and
// control characters from an image reach a terminal only escaped.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/drives.h"
#include "tests/support/fixtures.h"
#include "tests/support/reference_image.h"
#include "tests/support/terminal.h"

namespace vornak {
namespace {

using test::Bytes;
using test::Vnk;

// What vnk printed on a terminal of its own, or nothing where none can be made.
std::optional<std::string> VnkOnTerminal(const std::vector<std::string>& arguments) {
  std::optional<test::TerminalResult> run = test::VnkOnTerminal(arguments);
  if (!run) return std::nullopt;
  return run->received;
}

class VnkText : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteBytes(dir.File("blank.img"), Bytes(368640, 0));
    ASSERT_EQ(Vnk({"import", dir.File("blank.img"), image}).exitCode, 0);
    plain = test::ReadBytes(image);
  }
  test::TempDir dir;
  const std::string image = dir.File("disk.vnk");
  Bytes plain;
};

TEST_F(VnkText, ADescriptionIsStoredInWindows1252AndPrintedInUtf8) {
  test::CommandResult set = Vnk({"describe", image, "--set", "Café – €"});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  const Bytes stored = test::ReadBytes(image);
  const Bytes block = test::DescriptionBlockBytes("\x43\x61\x66\xE9\x20\x96\x20\x80");
  ASSERT_EQ(stored.size(), plain.size() + block.size());
  EXPECT_TRUE(std::equal(block.begin(), block.end(), stored.end() - static_cast<std::ptrdiff_t>(block.size())));

  EXPECT_EQ(Vnk({"describe", image}).out, "Café – €\n");
  EXPECT_NE(Vnk({"info", image}).out.find("Description:  Café – €\n"), std::string::npos);
  const std::string listed = Vnk({"list", image}).out;
  EXPECT_TRUE(listed.ends_with("\n  Image Description...\nCafé – €\n")) << listed;

  // The same text through import and its --description.
  ASSERT_EQ(Vnk({"import", dir.File("blank.img"), dir.File("other.vnk"), "--description", "Café – €"}).exitCode, 0);
  EXPECT_EQ(test::ReadBytes(dir.File("other.vnk")), stored);
}

TEST_F(VnkText, ACharacterWindows1252CannotHoldIsRefusedByName) {
  ASSERT_EQ(Vnk({"describe", image, "--set", "kept"}).exitCode, 0);
  const Bytes described = test::ReadBytes(image);
  struct Case {
    std::vector<std::string> arguments;
    std::string named;
  };
  const Case cases[] = {
      {{"describe", image, "--set", "Café – ✓"}, "\"✓\" (U+2713)"},
      {{"describe", image, "--set=Ωmega"}, "\"Ω\" (U+03A9)"},
      {{"describe", image, "--set", "caf\xE9"}, "not UTF-8"},
      {{"import", dir.File("blank.img"), dir.File("new.vnk"), "--description", "✓"}, "\"✓\" (U+2713)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    test::CommandResult refused = Vnk(c.arguments);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find(c.named), std::string::npos) << refused.err;
    EXPECT_EQ(test::ReadBytes(image), described);
  }
  EXPECT_EQ(::access(dir.File("new.vnk").c_str(), F_OK), -1);
}

TEST_F(VnkText, TheLimitCountsCharactersOfTheCodePage) {
  std::string text;
  for (int i = 0; i < 256; ++i) text += "é";  // 512 bytes of UTF-8, 256 characters
  test::CommandResult set = Vnk({"describe", image, "--set", text});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  EXPECT_EQ(test::ReadBytes(image).size(), plain.size() + 256 + 18);
  EXPECT_EQ(Vnk({"describe", image}).out, text + "\n");

  test::CommandResult tooLong = Vnk({"describe", image, "--set", text + "€"});
  EXPECT_EQ(tooLong.exitCode, 2);
  EXPECT_NE(tooLong.err.find("at most 256 characters"), std::string::npos) << tooLong.err;
}

TEST_F(VnkText, ControlCharactersFromAnImageReachATerminalEscaped) {
  // A description that would set the terminal's title, clear the screen and
  // ring the bell, with a byte Windows-1252 leaves undefined.
  const std::string stored = "\x1B]0;owned\x07\x1B[2J\x9B" "31m\x81 C:\\DOS";
  test::WriteBytes(image, test::Join({plain, test::DescriptionBlockBytes(stored)}));
  const std::string raw = "\x1B]0;owned\x07\x1B[2J\xE2\x80\xBA" "31m\xC2\x81 C:\\DOS";

  std::optional<std::string> shown = VnkOnTerminal({"describe", image});
  if (!shown) GTEST_SKIP() << "no terminal can be made here";
  // 9B is "›" in Windows-1252, no control character; 81 is undefined and
  // stands for U+0081, which is one.
  EXPECT_EQ(*shown, "\\x1B]0;owned\\x07\\x1B[2J›31m\\x81 C:\\\\DOS\n");
  EXPECT_NE(VnkOnTerminal({"info", image})->find("Description:  \\x1B]0;owned"), std::string::npos);
  std::optional<std::string> listed = VnkOnTerminal({"list", image});
  EXPECT_EQ(listed->find('\x1B'), std::string::npos) << *listed;
  EXPECT_NE(listed->find("\\x1B[2J"), std::string::npos) << *listed;

  // Into a pipe the text goes unchanged, for scripts.
  EXPECT_EQ(Vnk({"describe", image}).out, raw + "\n");
}

TEST_F(VnkText, NamesThatVnkLsPrintsReachATerminalEscaped) {
  const std::string disk = dir.File("names.img");
  test::MakeFatDisk(disk, 1440);
  Bytes bytes = test::ReadBytes(disk);
  const Bytes entry = test::ShortEntry("\x1B[2JX   TXT");
  std::copy(entry.begin(), entry.end(), bytes.begin() + 19 * 512);  // the root folder's first entry
  test::WriteBytes(disk, bytes);

  std::optional<std::string> listed = VnkOnTerminal({"ls", disk});
  if (!listed) GTEST_SKIP() << "no terminal can be made here";
  EXPECT_EQ(listed->find('\x1B'), std::string::npos) << *listed;
  EXPECT_NE(listed->find("  \\x1B[2JX.TXT\n"), std::string::npos) << *listed;
  EXPECT_NE(Vnk({"ls", disk}).out.find("  \x1B[2JX.TXT\n"), std::string::npos);
}

// The names an mdir listing shows, one per entry: the long name where there
// is one, else the short name as NAME.EXT.
std::vector<std::string> MdirNames(const std::string& listing) {
  std::vector<std::string> names;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    std::optional<test::MdirLine> match = test::ParseMdirLine(line);
    if (match && !line.starts_with(" ")) names.push_back(match->Name());
  }
  return names;
}

TEST(VnkNames, ListAndDirReadNonAsciiNamesAsMdirDoes) {
  if (test::ToolPath("mcopy").empty() || test::ToolPath("mkfs.fat").empty()) {
    GTEST_SKIP() << "mtools or mkfs.fat is not installed";
  }
  test::TempDir dir;
  const std::string raw = dir.File("disk.img");
  test::MakeFatDisk(raw, 1440);
  // Long names beyond code page 850, short names with accents and case flags,
  // a name outside the Basic Multilingual Plane and a folder.
  for (const char* name : {"Café – €.txt", "naïve.doc", "ÉTÉ.TXT", "日本語.txt", "x.txt", "ß", "Ωmega.txt", "é",
                           "ÅÆØ.TXT", "𝄞 music.mid", "MiXeD.Txt"}) {
    test::PutFile(raw, std::string("::") + name, test::BytesOf("x"));
  }
  test::Mtools("mmd", {"-i", raw, "::Dössier"});

  test::ScopedEnvironment environment({{"MTOOLS_SKIP_CHECK", "1"}, {"LC_ALL", "C.UTF-8"},
                                       {"VORNAK_DRIVE_A", raw}, {"XDG_DATA_HOME", dir.File("data")}});
  test::CommandResult mdir = test::Run({"mdir", "-i", raw, "::"});
  ASSERT_EQ(mdir.exitCode, 0) << mdir.err;
  const std::vector<std::string> expected = MdirNames(mdir.out);
  ASSERT_EQ(expected.size(), 12u) << mdir.out;
  EXPECT_EQ(expected[1], "naïve.doc") << "mdir itself";

  auto namesOf = [](const std::string& out, std::string_view folderSuffix) {
    std::vector<std::string> names;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      if (line.ends_with(folderSuffix)) line.resize(line.size() - folderSuffix.size());
      names.push_back(line);
    }
    return names;
  };
  ASSERT_EQ(Vnk({"import", raw, dir.File("disk.vnk")}).exitCode, 0);
  test::CommandResult listed = Vnk({"list", dir.File("disk.vnk")});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_EQ(namesOf(listed.out, "   <DIR>"), expected);

  test::CommandResult dirListing = Vnk({"dir", "A:"});
  ASSERT_EQ(dirListing.exitCode, 0) << dirListing.err;
  EXPECT_EQ(namesOf(dirListing.out, "   <Dir>"), expected);
}

}  // namespace
}  // namespace vornak
