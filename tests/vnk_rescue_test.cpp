// vnk's rescue of a failing disk end to end, through a virtual drive whose
// reads fail at the system call: further passes, a disk saved whatever its
// boot sector says, the ddrescue map and a resume from it, and the checksums.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "image/checksums.h"
#include "image/image_format.h"
#include "files/files.h"
#include "tests/support/drives.h"
#include "tests/support/fixtures.h"

namespace vornak {
namespace {

using test::Bytes;
using test::Vnk;

class VnkRescue : public ::testing::Test {
 protected:
  void SetUp() override {
    test::MakeFatDisk(a, 720, "DYING");
    test::PutFile(a, "::THESIS.TXT", test::RandomBytes(300000, 17));
    disk = test::ReadBytes(a);
  }

  // The reads of the drive's file fail as `failing` says (the shim's
  // VORNAK_TEST_EIO_SECTORS), and every read is logged.
  test::ScopedEnvironment Failing(const std::string& failing) {
    return test::ScopedEnvironment{{{"LD_PRELOAD", EIO_SHIM_PATH},
                                    {"VORNAK_TEST_EIO_FILE", a},
                                    {"VORNAK_TEST_EIO_SECTORS", failing},
                                    {"VORNAK_TEST_EIO_READ_LOG", log},
                                    {"ASAN_OPTIONS", "verify_asan_link_order=0"}}};
  }

  // As Failing, and the process ends with `signal` as soon as the image has
  // been replaced: before its map is.
  test::ScopedEnvironment FailingAndEndedAfterTheImage(const std::string& failing, int signal) {
    return test::ScopedEnvironment{{{"LD_PRELOAD", std::string(EIO_SHIM_PATH) + ":" + FILE_CALLS_SHIM_PATH},
                                    {"VORNAK_TEST_EIO_FILE", a},
                                    {"VORNAK_TEST_EIO_SECTORS", failing},
                                    {"VORNAK_TEST_RAISE_AT_RENAME", image},
                                    {"VORNAK_TEST_RAISE_SIGNAL", std::to_string(signal)},
                                    {"ASAN_OPTIONS", "verify_asan_link_order=0"}}};
  }

  // The disk as it was with `zeroed` sectors zero-filled.
  Bytes DiskWithout(const std::set<int>& zeroed) const {
    Bytes expected = disk;
    for (int sector : zeroed) std::fill_n(expected.begin() + sector * 512, 512, 0);
    return expected;
  }

  static Bytes SectorsOf(const std::string& image) {
    Result<Image> read = ReadImageFile(image);
    if (!read) return test::BytesOf("not an image: " + read.message());
    return Bytes(read->sectors.bytes().begin(), read->sectors.bytes().end());
  }

  // How many times each sector was read since the log was last cleared.
  std::map<int, int> ReadsPerSector() const {
    std::map<int, int> reads;
    std::istringstream lines(test::TextOf(test::ReadBytes(log)));
    for (int first = 0, count = 0; lines >> first >> count;) {
      for (int sector = first; sector < first + count; ++sector) ++reads[sector];
    }
    return reads;
  }

  test::TempDir dir;
  const std::string a = dir.File("a.img"), image = dir.File("rescued.vnk"), map = dir.File("rescued.map"),
                    log = dir.File("reads.log");
  test::ScopedEnvironment drives{{{"VORNAK_DRIVE_A", a}, {"VORNAK_DRIVE_B", std::nullopt}}};
  Bytes disk;
};

TEST_F(VnkRescue, InfoSaveAndVerifyGiveTheChecksumsOfTheRawSectors) {
  ASSERT_EQ(Vnk({"save", image}).exitCode, 0);
  const std::string raw = dir.File("rescued.raw");
  ASSERT_EQ(Vnk({"export", image, raw}).exitCode, 0);
  ASSERT_EQ(test::ReadBytes(raw), disk);
  const std::string info = Vnk({"info", image}).out;
  std::string sha256;
  for (const auto& [tool, label] : {std::pair{"md5sum", "MD5:          "}, std::pair{"sha1sum", "SHA-1:        "},
                                    std::pair{"sha256sum", "SHA-256:      "}}) {
    SCOPED_TRACE(tool);
    test::CommandResult sum = test::Run({tool, raw});
    ASSERT_EQ(sum.exitCode, 0) << sum.err;
    const std::string hex = sum.out.substr(0, sum.out.find(' '));
    EXPECT_NE(info.find(std::string("\n") + label + hex + "\n"), std::string::npos) << info;
    sha256 = hex;
  }
  test::CommandResult again = Vnk({"save", image, "--force"});
  EXPECT_EQ(again.out, sha256 + "\n") << again.err;

  test::CommandResult matches = Vnk({"verify", "--sha256", sha256});
  EXPECT_EQ(matches.exitCode, 0) << matches.err;
  Bytes changed = disk;
  changed[1000 * 512] ^= 1;
  test::WriteBytes(a, changed);
  const std::string changedSha = test::Run({"sha256sum", a}).out.substr(0, 64);
  test::CommandResult differs = Vnk({"verify", "--sha256", sha256, "A:"});
  EXPECT_EQ(differs.exitCode, 1);
  EXPECT_EQ(differs.err, "The SHA-256 of A: does not match\nexpected: " + sha256 + "\ndisk:     " + changedSha + "\n");
}

// Sector 17 fails its first two reads, 30 its first three, 700 every one.
// The first pass reads each twice; every further pass once more.
TEST_F(VnkRescue, FurtherPassesReadWhatTheFirstCouldNot) {
  struct Case {
    const char* retries;
    std::set<int> bad;
    const char* readLater;
  };
  const Case cases[] = {{"0", {17, 30, 700}, ""},
                        {"1", {30, 700}, "Sector 17 read on pass 2\n"},
                        {"2", {700}, "Sector 17 read on pass 2\nSector 30 read on pass 3\n"},
                        {"5", {700}, "Sector 17 read on pass 2\nSector 30 read on pass 3\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("--retries ") + c.retries);
    ::unlink(log.c_str());
    auto failing = Failing("17:2,30:3,700");
    test::CommandResult saved = Vnk({"save", image, "--force", "--retries", c.retries});
    EXPECT_EQ(saved.exitCode, 3) << saved.err;
    EXPECT_EQ(saved.err.substr(0, saved.err.find("Source")),
              "Bad sector Num.  17\nBad sector Num.  30\nBad sector Num.  700\n" + std::string(c.readLater));
    EXPECT_NE(saved.err.find("Source contained " + std::to_string(c.bad.size()) +
                             (c.bad.size() == 1 ? " bad sector.\n" : " bad sectors.\n")),
              std::string::npos);
    EXPECT_EQ(SectorsOf(image), DiskWithout(c.bad));
    // Sector 700 never reads: every pass asked for tries it.
    EXPECT_EQ(ReadsPerSector()[700], 2 + std::min(std::stoi(c.retries), 5));
  }
  auto failing = Failing("17:2");
  test::CommandResult saved = Vnk({"save", image, "--force", "--retries", "1"});
  EXPECT_EQ(saved.exitCode, 0) << saved.err;
  EXPECT_EQ(SectorsOf(image), disk);
}

TEST_F(VnkRescue, ADiskWithAZeroedBootSectorSavesOnlyWithSize) {
  Bytes zeroed = disk;
  std::fill_n(zeroed.begin(), 512, 0);
  test::WriteBytes(a, zeroed);

  test::CommandResult refused = Vnk({"save", image});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "vnk save: The file system of the disk in A: cannot be read (a blank, unformatted or damaged boot "
                         "sector): --size 1440|1200|720|360 saves it as that format whatever it holds.\n");
  EXPECT_FALSE(files::FileExists(image));

  test::CommandResult tooBig = Vnk({"save", image, "--size", "1440"});
  EXPECT_EQ(tooBig.exitCode, 1);
  EXPECT_EQ(tooBig.err, "vnk save: The disk in A: holds 737280 bytes, fewer than the 1474560 of a 1.44MB 3.5 Disk: --size "
                        "takes 1440|1200|720|360 and it holds 720, 360\n");
  EXPECT_EQ(Vnk({"save", image, "--size", "800"}).exitCode, 2);
  EXPECT_FALSE(files::FileExists(image));

  test::CommandResult saved = Vnk({"save", image, "--size", "720"});
  EXPECT_EQ(saved.exitCode, 0) << saved.err;
  EXPECT_EQ(SectorsOf(image), zeroed);
  EXPECT_NE(Vnk({"info", image}).out.find("Format:       720KB 3.5 Disk\n"), std::string::npos);
}

// The map lists the unread sectors in ddrescue's format; a resume in a
// better drive reads those alone, fills in the ones that now read, and never
// touches a sector read before, even when the disk now says otherwise.
TEST_F(VnkRescue, AMapListsTheUnreadSectorsAndAResumeReadsOnlyThose) {
  {
    auto failing = Failing("17,30,31,700");
    test::CommandResult saved = Vnk({"save", image, "--map", map});
    EXPECT_EQ(saved.exitCode, 3) << saved.err;
  }
  EXPECT_EQ(test::TextOf(test::ReadBytes(map)),
            "# Mapfile of a floppy disk, written by vnk (GNU ddrescue's format)\n"
            "# Image sectors SHA-256: " + Sha256Of(DiskWithout({17, 30, 31, 700})) + "\n"
            "# current_pos  current_status  current_pass\n"
            "0x00000000     +               1\n"
            "#      pos        size  status\n"
            "0x00000000  0x00002200  +\n"
            "0x00002200  0x00000200  -\n"
            "0x00002400  0x00001800  +\n"
            "0x00003C00  0x00000400  -\n"
            "0x00004000  0x00053800  +\n"
            "0x00057800  0x00000200  -\n"
            "0x00057A00  0x0005C600  +\n");
  if (test::ToolPath("ddrescuelog").empty()) {
    std::cerr << "[  SKIPPED ] ddrescuelog (gddrescue) is not installed: the map is not read back by it\n";
  } else {
    test::CommandResult listed = test::Run({"ddrescuelog", "--list-blocks=-", map});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.out, "17\n30\n31\n700\n");
  }

  Bytes changed = disk;
  changed[5 * 512] ^= 0xFF;  // a sector read before, that must not be read again
  test::WriteBytes(a, changed);
  ::unlink(log.c_str());
  {
    auto failing = Failing("31,700");
    test::CommandResult resumed = Vnk({"save", image, "--map", map, "--resume"});
    EXPECT_EQ(resumed.exitCode, 3) << resumed.err;
    EXPECT_NE(resumed.err.find("Source contained 2 bad sectors.\n"), std::string::npos) << resumed.err;
  }
  EXPECT_EQ(ReadsPerSector(), (std::map<int, int>{{17, 1}, {30, 1}, {31, 2}, {700, 2}}));
  EXPECT_EQ(SectorsOf(image), DiskWithout({31, 700}));
  if (!test::ToolPath("ddrescuelog").empty()) {
    EXPECT_EQ(test::Run({"ddrescuelog", "--list-blocks=-", map}).out, "31\n700\n");
  }
}

// A process ended between the replacement of the image and that of its map
// leaves a new image beside the old map. A resume must not take that map's
// word for the new image's sectors: it refuses, naming both, and changes
// nothing. Without the refusal the resume keeps a sector the map calls read
// but the new image holds as zeros (a fresh save ended), or zeroes a sector
// that had been recovered and now fails again (a resume ended).
TEST_F(VnkRescue, AResumeRefusesAMapWrittenWithAnotherImage) {
  struct Case {
    const char* name;
    std::vector<std::string> ended;  // the run ended after its image
    const char* endedFailing;        // the sectors that fail for it
  };
  const Case cases[] = {
      {"a fresh save ended", {"save", image, "--force", "--map", map}, "17,30,500"},
      {"a resume ended", {"save", image, "--map", map, "--resume"}, "30"},
  };
  for (const Case& c : cases) {
    for (int signal : {SIGTERM, SIGKILL}) {
      SCOPED_TRACE(std::string(c.name) + " by signal " + std::to_string(signal));
      std::filesystem::remove(image);
      std::filesystem::remove(map);
      {
        auto failing = Failing("17,30");
        ASSERT_EQ(Vnk({"save", image, "--map", map}).exitCode, 3);
      }
      const Bytes oldMap = test::ReadBytes(map);
      {
        auto ended = FailingAndEndedAfterTheImage(c.endedFailing, signal);
        EXPECT_EQ(Vnk(c.ended).exitCode, 128 + signal);
      }
      ASSERT_EQ(test::ReadBytes(map), oldMap) << "the run did not end between the image and the map";
      const Bytes imageLeft = test::ReadBytes(image);

      auto failing = Failing("17");
      test::CommandResult resumed = Vnk({"save", image, "--map", map, "--resume"});
      EXPECT_EQ(resumed.exitCode, 1) << resumed.err;
      EXPECT_EQ(resumed.err, "vnk save: " + map + " is not the map of " + image +
                                 ": it was written with other sectors (the image was replaced after the map, or "
                                 "the map is another image's). Nothing was read or written. To start again, save "
                                 "without --resume (under another name to keep " + image + ").\n");
      EXPECT_EQ(test::ReadBytes(image), imageLeft);
      EXPECT_EQ(test::ReadBytes(map), oldMap);
    }
  }
}

TEST_F(VnkRescue, ResumeAndMapAreRefusedWhereTheyCannotWork) {
  EXPECT_EQ(Vnk({"save", image, "--resume"}).exitCode, 2);
  // The map and the image are one file: by name, through a link to a file
  // not made yet, or another hard link to it.
  std::filesystem::create_symlink(image, dir.File("link.map"));
  EXPECT_EQ(Vnk({"save", image, "--map", image}).exitCode, 2);
  EXPECT_EQ(Vnk({"save", image, "--map", dir.File("link.map")}).exitCode, 2);
  EXPECT_FALSE(std::filesystem::exists(image));
  test::WriteBytes(image, test::BytesOf("kept"));
  std::filesystem::create_hard_link(image, dir.File("hard.map"));
  EXPECT_EQ(Vnk({"save", image, "--force", "--map", dir.File("hard.map")}).exitCode, 2);
  EXPECT_EQ(test::ReadBytes(image), test::BytesOf("kept"));
  std::filesystem::remove(image);
  std::filesystem::remove(dir.File("hard.map"));
  EXPECT_EQ(Vnk({"save", image, "--retries", "many"}).exitCode, 2);
  ASSERT_EQ(Vnk({"save", image, "--map", map}).exitCode, 0);
  test::WriteBytes(map, test::BytesOf("0x0 + 1\n0x0 0x100 +\n"));
  test::CommandResult halfSector = Vnk({"save", image, "--map", map, "--resume"});
  EXPECT_EQ(halfSector.exitCode, 1);
  EXPECT_EQ(halfSector.err, "vnk save: " + map + ": line 2 of the map: a block that is not whole 512-byte sectors\n");
  // A map of ddrescue's own says nothing of which image it describes.
  test::WriteBytes(map, test::BytesOf("0x0 + 1\n0x0 0xB4000 +\n"));
  test::CommandResult unbound = Vnk({"save", image, "--map", map, "--resume"});
  EXPECT_EQ(unbound.exitCode, 1);
  EXPECT_EQ(unbound.err, "vnk save: " + map + " names no image: a resume trusts only the map vnk wrote with " + image +
                             ". Nothing was read or written. To start again, save without --resume (under "
                             "another name to keep " + image + ").\n");
  test::CommandResult unforced = Vnk({"save", dir.File("other.vnk"), "--map", map});
  EXPECT_EQ(unforced.exitCode, 2);
  EXPECT_NE(unforced.err.find("\"" + map + "\" exists and would be replaced: --force"), std::string::npos)
      << unforced.err;
}

// Ctrl-C with a map keeps the sectors read so far, with the rest marked not
// tried; a resume reads the rest and ends with the whole disk.
TEST_F(VnkRescue, CtrlCWithAMapKeepsWhatWasReadForAResume) {
  {
    test::ScopedEnvironment slow{{{"LD_PRELOAD", EIO_SHIM_PATH},
                                  {"VORNAK_TEST_EIO_FILE", a},
                                  {"VORNAK_TEST_SLOW_READS", "4000"},
                                  {"ASAN_OPTIONS", "verify_asan_link_order=0"}}};
    test::CommandResult interrupted = test::Run(
        {"sh", "-c", std::string(VNK_PATH) + " save " + image + " --map " + map + " & sleep 1; kill -INT $!; wait $!"});
    EXPECT_EQ(interrupted.exitCode, 128 + SIGINT) << interrupted.err;
    EXPECT_NE(interrupted.err.find("vnk save: interrupted: the sectors read so far are in " + image), std::string::npos)
        << interrupted.err;
  }
  const std::string written = test::TextOf(test::ReadBytes(map));
  EXPECT_NE(written.find("  ?\n"), std::string::npos) << written;
  EXPECT_EQ(written.find("  -\n"), std::string::npos) << written;
  test::CommandResult resumed = Vnk({"save", image, "--map", map, "--resume"});
  EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
  EXPECT_EQ(SectorsOf(image), disk);
  EXPECT_EQ(test::TextOf(test::ReadBytes(map)).substr(written.find("#      pos")),
            "#      pos        size  status\n0x00000000  0x000B4000  +\n");
}

}  // namespace
}  // namespace vornak
