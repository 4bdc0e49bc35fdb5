// vnk ls, info and drives with --json: Python's json module reads each
// object back, and what it reads says the same as the text the command
// prints without --json, names with quotes, backslashes and control
// characters included.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "tests/support/drives.h"
#include "tests/support/fixtures.h"

namespace vornak {
namespace {

using test::Bytes;
using test::CommandResult;
using test::Vnk;

// Runs `script` in python3 with `json` on its stdin; its stdout.
std::string Python(const std::string& script, const std::string& json) {
  const CommandResult run =
      test::Run({"env", "PYTHONIOENCODING=utf-8", "python3", "-c", "import json, sys\nj = json.load(sys.stdin)\n" + script},
                json);
  EXPECT_EQ(run.exitCode, 0) << run.err << "\n" << json;
  return run.out;
}

class VnkJson : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::ToolPath("python3").empty()) GTEST_SKIP() << "python3 is missing";
    test::MakeFatDisk(raw, 1440, "JSON");
    test::Mtools("mmd", {"-i", raw, "::Ünïcødé folder"});
    test::PutFile(raw, "::Ünïcødé folder/Çà.txt", test::BytesOf("abc"));
    test::PutFile(raw, "::GONE.BIN", test::RandomBytes(700, 1));
    test::Mtools("mdel", {"-i", raw, "::GONE.BIN"});
    // A name no mtools would make: quotes, a backslash, a tab and an escape
    // sequence, in the root folder after the label's entry.
    Bytes bytes = test::ReadBytes(raw);
    const std::string label = "JSON\"\\\x1b 1  ";  // the label's entry comes first
    std::copy(label.begin(), label.end(), bytes.begin() + 19 * 512);
    Bytes shortEntry = test::ShortEntry("ODD     TXT");
    uint8_t sum = 0;
    for (std::size_t i = 0; i < 11; ++i) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + shortEntry[i]);
    std::vector<Bytes> entries = test::LongNameEntries("say \"hi\"\\\t\x1b[31m.txt");
    for (Bytes& piece : entries) piece[13] = sum;
    entries.push_back(shortEntry);
    std::size_t at = 19 * 512;
    while (bytes[at] != 0) at += 32;  // the first free entry: after what mtools wrote
    for (const Bytes& entry : entries) {
      std::copy(entry.begin(), entry.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
      at += 32;
    }
    test::WriteBytes(raw, bytes);
  }
  test::TempDir dir;
  const std::string raw = dir.File("raw.img");
};

TEST_F(VnkJson, LsJsonListsWhatTheTextListsAndTheLabelGoesToStderr) {
  // The lines of the text form, printed again from the JSON.
  const std::string asText =
      "for e in j['entries']:\n"
      "  size = '<DIR>' if e['folder'] else str(e['size'])\n"
      "  print(e['modified'] + '  ' + size.rjust(10) + '  ' + e['attributes'] + '  ' + e['path'] +\n"
      "        ('  (deleted)' if e['deleted'] else ''))\n";
  struct Case {
    std::vector<std::string> options;
    const char* label;  // on stderr in the text form
  };
  const Case cases[] = {
      {{"-R", "--deleted"}, "Volume label: JSON\"\\\\\\x1B 1\n"},
      {{}, "Volume label: JSON\"\\\\\\x1B 1\n"},
      {{"Ünïcødé FOLDER"}, ""},
      {{"/Ünïcødé folder/Çà.TXT"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    std::vector<std::string> command{"ls", raw};
    command.insert(command.end(), c.options.begin(), c.options.end());
    const CommandResult text = Vnk(command);
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.err, c.label);
    EXPECT_EQ(text.out.find("Volume label"), std::string::npos);
    command.push_back("--json");
    const CommandResult json = Vnk(command);
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.err, "");
    EXPECT_EQ(Python(asText, json.out), text.out);
    EXPECT_EQ(Python("print(j['source'], j['label'], sep='|')", json.out), raw + "|JSON\"\\\x1b 1\n");
  }

  const CommandResult all = Vnk({"ls", raw, "-R", "--deleted", "--json"});
  EXPECT_EQ(Python("print(sorted((e['path'], e['shortName'], e['deleted']) for e in j['entries']))", all.out),
            "[('?ONE.BIN', '?ONE.BIN', True), ('say \"hi\"\\\\\\t\\x1b[31m.txt', 'ODD.TXT', False), "
            "('Ünïcødé folder', 'ÜNÏCØD~1', False), ('Ünïcødé folder/Çà.txt', 'ÇÀ.TXT', False)]\n");
  // No raw control character in the JSON itself.
  EXPECT_TRUE(std::none_of(all.out.begin(), all.out.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 && c != '\n';
  })) << all.out;
}

TEST_F(VnkJson, InfoJsonHoldsTheTextsValuesAndAnyFileName) {
  // A file name that is no UTF-8 still makes valid JSON.
  const std::string image = dir.File("d\xff\x01isk.vnk");
  ASSERT_EQ(Vnk({"import", raw, image, "--description", "Letters \"to\" \\ the bank"}).exitCode, 0);
  const CommandResult text = Vnk({"info", image});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  const CommandResult json = Vnk({"info", image, "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const std::string fromJson = Python(
      "print('Format:       ' + j['format'])\n"
      "print('SectorCount:  %d (%d bytes)' % (j['sectorCount'], j['sectorBytes']))\n"
      "print('Compressed:   %d' % j['compressed'])\n"
      "print('MD5:          ' + j['md5'])\n"
      "print('SHA-1:        ' + j['sha1'])\n"
      "print('SHA-256:      ' + j['sha256'])\n"
      "print('Description:  ' + j['description'])\n",
      json.out);
  std::istringstream lines(fromJson);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_NE(text.out.find("\n" + line + "\n"), std::string::npos) << line << "\n" << text.out;
  }
  EXPECT_EQ(Python("print(repr(j['file'].rsplit('/', 1)[1]))", json.out), "'d\xEF\xBF\xBD\\x01isk.vnk'\n");

  ASSERT_EQ(Vnk({"describe", image, "--remove"}).exitCode, 0);
  EXPECT_EQ(Python("print(j['description'])", Vnk({"info", image, "--json"}).out), "None\n");
}

TEST_F(VnkJson, DrivesJsonHoldsWhatTheTabbedLinesHold) {
  const std::string empty = dir.File("empty.img");
  test::WriteBytes(empty, {});
  test::ScopedEnvironment drives({{"VORNAK_DRIVE_A", raw}, {"VORNAK_DRIVE_B", empty}});
  const CommandResult text = Vnk({"drives"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  const CommandResult json = Vnk({"drives", "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_EQ(Python("for d in j['drives']:\n"
                   "  print(d['drive'], d['path'], d['kind'], d['state'], d['format'] or '-', sep='\\t')\n",
                   json.out),
            text.out);
  EXPECT_EQ(Python("print([d['drive'] for d in j['drives']], j['drives'][0]['format'])", json.out),
            "['A:', 'B:'] 1.44MB 3.5 Disk\n");
}

}  // namespace
}  // namespace vornak
