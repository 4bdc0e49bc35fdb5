// vnk save, restore and verify end to end, through virtual drives (and a loop
// device where the machine has them): the image file's exact bytes, the
// sectors a restore leaves, bad sectors failing at the system call, and a
// write-protected disk.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "image/image_format.h"
#include "files/files.h"
#include "tests/support/drives.h"
#include "tests/support/fixtures.h"
#include "tests/support/reference_image.h"
#include "tests/support/terminal.h"

namespace vornak {
namespace {

using test::Bytes;
using test::Vnk;

// Each test gets a fresh temporary directory with two virtual drive files. a.img is a 720 KB FAT
// disk labelled LETTERS that holds one file and one directory; b.img is a blank 720 KB FAT disk
// for restores to land on.
class VnkTransfer : public ::testing::Test {
 protected:
  // The letter is 3008 bytes: 3000 'x' characters, then its text.
  void SetUp() override {
    test::MakeFatDisk(a, 720, "LETTERS");
    test::PutFile(a, "::Letter to the bank.txt", test::BytesOf(std::string(3000, 'x') + "Dear Sir"));
    test::Mtools("mmd", {"-i", a, "::ARCHIVE"});
    test::MakeFatDisk(b, 720);
  }

  test::TempDir dir;
  // Members are built in declaration order, so dir must come before a and b, which take their
  // paths from it, and a and b before drives, which reads them.
  const std::string a = dir.File("a.img"), b = dir.File("b.img");
  // Drive letters A: and B: reach the two files through these variables, which are set for as long
  // as the fixture lives.
  test::ScopedEnvironment drives{{{"VORNAK_DRIVE_A", a}, {"VORNAK_DRIVE_B", b}}};
};

TEST_F(VnkTransfer, SavesTheExactImageAndRestoresIdenticalSectors) {
  // The loop runs once with no description, when no --description argument is passed, and once
  // with one, which the expected image file is then built with.
  for (const std::string description : {"", "Letters of 1991"}) {
    SCOPED_TRACE("description \"" + description + "\"");
    // Both rounds use the same path, and --force lets the second save replace the first round's
    // file.
    const std::string image = dir.File("letters.vnk");
    std::vector<std::string> save{"save", "A:", image, "--force"};
    if (!description.empty()) save.insert(save.end(), {"--description", description});
    test::CommandResult saved = Vnk(save);
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    // Every byte of the image file is compared with one built from A:'s bytes and the 720 KB
    // format's name.
    EXPECT_EQ(test::ReadBytes(image), test::ExpectedImageFile(test::ReadBytes(a), 3, "720KB 3.5 Disk", 2, description));
    // The 32 characters are the first entry's 23, "Letter to the bank.txt" and its newline, then
    // the directory's name padded to 9. So list puts the file before ARCHIVE.
    EXPECT_EQ(Vnk({"list", image}).out.substr(0, 32), "Letter to the bank.txt\nARCHIVE  ");

    test::CommandResult restored = Vnk({"restore", "B:", image, "--yes"});
    ASSERT_EQ(restored.exitCode, 0) << restored.err;
    // After the restore, B: matches A: in every byte, boot sector included.
    EXPECT_EQ(test::ReadBytes(b), test::ReadBytes(a));
    // A lowercase drive letter is accepted, and verify prints nothing when no sector differs.
    test::CommandResult verified = Vnk({"verify", "b:", image});
    EXPECT_EQ(verified.exitCode, 0) << verified.err;
    EXPECT_EQ(verified.out, "");
  }
}

TEST_F(VnkTransfer, SaveRefusesToReplaceAFileWithoutForce) {
  const std::string image = dir.File("keep.vnk");
  test::WriteBytes(image, test::BytesOf("someone's only copy"));
  test::CommandResult saved = Vnk({"save", image});
  EXPECT_EQ(saved.exitCode, 2);
  EXPECT_NE(saved.err.find("exists and would be replaced: --force confirms"), std::string::npos) << saved.err;
  // The refusal leaves the existing file's content exactly as it was.
  EXPECT_EQ(test::ReadBytes(image), test::BytesOf("someone's only copy"));
}

TEST_F(VnkTransfer, RestoreAsksOrNeedsYesAndChecksTheFormat) {
  const std::string image = dir.File("letters.vnk");
  ASSERT_EQ(Vnk({"save", image}).exitCode, 0);
  const Bytes before = test::ReadBytes(b);

  // With no --yes and no terminal to ask on, the restore stops with status 2 and points to --yes.
  test::CommandResult noTerminal = Vnk({"restore", "B:", image});
  EXPECT_EQ(noTerminal.exitCode, 2);
  EXPECT_NE(noTerminal.err.find("--yes"), std::string::npos);

  // B: now holds a 1.44 MB disk, so the 720 KB image no longer matches its format.
  test::MakeFatDisk(b, 1440);
  const Bytes bigger = test::ReadBytes(b);
  test::CommandResult mismatch = Vnk({"restore", "B:", image, "--yes"});
  EXPECT_EQ(mismatch.exitCode, 1);
  EXPECT_EQ(mismatch.err, "vnk restore: " + image + " holds a 720KB 3.5 Disk, the disk in B: is a 1.44MB 3.5 Disk; vnk "
                          "format B: --size 720 makes it the image's format (erasing it)\n");
  EXPECT_EQ(test::ReadBytes(b), bigger);
  // This shows that the reformat did change B:, so the unchanged-bytes check above is no accident.
  EXPECT_NE(before, bigger);
}

TEST_F(VnkTransfer, VerifyNamesEverySectorThatDiffers) {
  const std::string image = dir.File("letters.vnk");
  ASSERT_EQ(Vnk({"save", image}).exitCode, 0);
  Bytes changed = test::ReadBytes(a);
  // Byte 3 of sector 9 sits at offset 9 * 512 + 3 = 4611; sector 1439 is the last of a 720 KB
  // disk's 1440 sectors.
  changed[9 * 512 + 3] ^= 0xFF;
  changed[1439 * 512] ^= 0x01;
  test::WriteBytes(a, changed);
  // Without a drive, verify compares the image with A:. The differing sectors come out in
  // ascending order, one line each.
  test::CommandResult verified = Vnk({"verify", image});
  EXPECT_EQ(verified.exitCode, 1);
  EXPECT_EQ(verified.out, "sector 9 differs\nsector 1439 differs\n");
}

// Reads of sectors 17 and 700 fail at the system call with one error number:
// a fault of the sector is logged and the image saved with zeros there; a
// disk or device that is gone stops the save before any file is written.
TEST_F(VnkTransfer, AReadFailingAtTheSystemCallIsABadSectorUnlessTheDiskIsGone) {
  // Each case gives one error number for the shim to return, and whether vnk must take it as the
  // disk being gone rather than as one bad sector.
  struct Case {
    int error;
    bool gone;
  };
  const Case cases[] = {{EIO, false}, {EINVAL, false}, {EBADMSG, false},
                        {ENOMEDIUM, true}, {ENXIO, true}, {ENODEV, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    // Every case uses the same path, so the file is removed first. Otherwise a file left by an
    // earlier case would defeat the check that a stopped save wrote none.
    const std::string image = dir.File("bad.vnk");
    ::unlink(image.c_str());
    // The preloaded shim fails reads of sectors 17 and 700 of a.img with this case's error. ASan's
    // link-order check is turned off because the shim is loaded ahead of ASan's runtime.
    test::ScopedEnvironment eio{{{"LD_PRELOAD", EIO_SHIM_PATH},
                                 {"VORNAK_TEST_EIO_FILE", a},
                                 {"VORNAK_TEST_EIO_SECTORS", "17,700"},
                                 {"VORNAK_TEST_EIO_ERRNO", std::to_string(c.error)},
                                 {"ASAN_OPTIONS", "verify_asan_link_order=0"}}};
    test::CommandResult saved = Vnk({"save", image});
    if (c.gone) {
      EXPECT_EQ(saved.exitCode, 1) << saved.err;
      // A gone disk stops the save at 17, the first failing sector, so 700 is never reached and no
      // image file is created.
      EXPECT_EQ(saved.err, "vnk save: The save of drive A: stopped at sector 17: " + a + ": " + std::strerror(c.error) +
                               ". No image was written.\n");
      EXPECT_FALSE(files::FileExists(image));
      continue;
    }
    // Status 3 means the save completed but with bad sectors.
    EXPECT_EQ(saved.exitCode, 3) << saved.err;
    // The text is compared only up to the last "SHA-256: ", since the digest after it is not
    // computed here.
    EXPECT_EQ(saved.err.substr(0, saved.err.rfind("SHA-256: ")),
              "Bad sector Num.  17\nBad sector Num.  700\nSource contained 2 bad sectors.\nSaved A: "
              "(720KB 3.5 Disk) to " + image + "\n");
    // The expected sectors are A:'s bytes with 512 zeros at offset 17 * 512 = 8704 and at 700 *
    // 512 = 358400.
    Bytes expected = test::ReadBytes(a);
    std::fill_n(expected.begin() + 17 * 512, 512, 0);
    std::fill_n(expected.begin() + 700 * 512, 512, 0);
    EXPECT_EQ(test::ReadBytes(image), test::ExpectedImageFile(expected, 3, "720KB 3.5 Disk", 2, ""));
  }
}

// A disk that goes away stops verify, with and without an image, with a
// message of its own and nothing printed of the sectors after it.
TEST_F(VnkTransfer, VerifyStopsWhenTheDiskGoesAway) {
  const std::string image = dir.File("letters.vnk");
  ASSERT_EQ(Vnk({"save", image}).exitCode, 0);
  // Reading sector 170 fails with ENOMEDIUM, a disk that has gone, for both kinds of verify below.
  test::ScopedEnvironment eio{{{"LD_PRELOAD", EIO_SHIM_PATH},
                               {"VORNAK_TEST_EIO_FILE", a},
                               {"VORNAK_TEST_EIO_SECTORS", "170"},
                               {"VORNAK_TEST_EIO_ERRNO", std::to_string(ENOMEDIUM)},
                               {"ASAN_OPTIONS", "verify_asan_link_order=0"}}};
  const std::string reason = a + ": " + std::strerror(ENOMEDIUM);
  // One case verifies against an image and the other against a given SHA-256. Sixty-four zeros
  // serve as any digest, since the read stops before a digest is compared.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"verify", image}, "vnk verify: The comparison of drive A: stopped at sector 170: " + reason + ".\n"},
      {{"verify", "--sha256", std::string(64, '0')},
       "vnk verify: The reading of drive A: stopped at sector 170: " + reason + ". The disk was not read to its end.\n"},
  };
  for (const auto& [arguments, message] : cases) {
    // arguments[1] is the image path or "--sha256", which tells the two cases apart in the trace.
    SCOPED_TRACE(arguments[1]);
    test::CommandResult verified = Vnk(arguments);
    EXPECT_EQ(verified.exitCode, 1);
    EXPECT_EQ(verified.err, message);
    // Nothing reaches standard output, so no sector is reported as differing.
    EXPECT_EQ(verified.out, "");
  }
}

// The restore's last write covers the sectors after the last whole hundred;
// when it fails the restore has failed.
TEST_F(VnkTransfer, ARestoreWhoseLastWriteFailsExitsOneAndSaysWhy) {
  // Each case gives a disk size in KB and the sector whose write fails, as text in the form the
  // shim's list takes.
  struct Case {
    int kb;
    const char* failing;
  };
  // A 1440 KB disk has 2880 sectors, so its last write covers 2800 to 2879, and both ends are
  // tried. A 720 KB disk has 1440 sectors and its last write starts at 1400; a 360 KB disk has 720
  // and starts at 700.
  for (const Case& c : {Case{1440, "2800"}, Case{1440, "2879"}, Case{720, "1400"}, Case{360, "700"}}) {
    SCOPED_TRACE(std::to_string(c.kb) + " KB, sector " + c.failing);
    test::MakeFatDisk(a, c.kb, "SOURCE");
    // The file's kb * 512 bytes are half of the disk, which fills many sectors with varied data.
    test::PutFile(a, "::DATA.BIN", test::RandomBytes(c.kb * 512, 6));
    // B: is formatted at the image's size, so the restore gets past its format check and reaches
    // the writes.
    test::MakeFatDisk(b, c.kb);
    const std::string image = dir.File("source.vnk");
    ASSERT_EQ(Vnk({"save", "A:", image, "--force"}).exitCode, 0);
    // This time the shim fails writes to b.img, not reads.
    test::ScopedEnvironment failing{{{"LD_PRELOAD", EIO_SHIM_PATH},
                                     {"VORNAK_TEST_EIO_FILE", b},
                                     {"VORNAK_TEST_EIO_WRITE_SECTORS", c.failing},
                                     {"ASAN_OPTIONS", "verify_asan_link_order=0"}}};
    test::CommandResult restored = Vnk({"restore", "B:", image, "--yes"});
    EXPECT_EQ(restored.exitCode, 1) << restored.err;
    // The message must name the device and the write's error text.
    EXPECT_EQ(restored.err, "vnk restore: ERROR writing to disk.\n\n" + b + ": Input/output error\n");
  }
}

// The image file cannot be read two thirds of the way in, a raw payload and a
// compressed one alike: the restore names the read's own error and has not
// written a single sector.
TEST_F(VnkTransfer, ARestoreWhoseImageCannotBeReadHalfWayWritesNothing) {
  const std::string image = dir.File("source.vnk");
  // The same image path is rewritten for each kind of payload.
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "raw");
    test::MakeFatDisk(a, 720, "SOURCE");
    test::PutFile(a, "::NOISE.BIN", test::RandomBytes(300 * 1024, 7));
    if (compressed) {
      ASSERT_EQ(Vnk({"save", "A:", image, "--force"}).exitCode, 0);
    } else {
      // The raw image is built by hand: the header of kDiskFormats[2] followed by A:'s bytes as
      // they are.
      const auto header = kDiskFormats[2].Header().ToBytes();
      test::WriteBytes(image, test::Join({Bytes(header.begin(), header.end()), test::ReadBytes(a)}));
    }
    // Byte 21 of the file is nonzero exactly when the payload is compressed, which proves each
    // case made the payload it claims.
    ASSERT_EQ(test::ReadBytes(image)[21] != 0, compressed);
    const Bytes before = test::ReadBytes(b);
    // The failing 512-byte unit of the image file lies two thirds of the way in: a file of 1440
    // whole units fails at unit 960.
    const std::string failing = std::to_string(test::ReadBytes(image).size() / 512 * 2 / 3);
    test::ScopedEnvironment eio{{{"LD_PRELOAD", EIO_SHIM_PATH},
                                 {"VORNAK_TEST_EIO_FILE", image},
                                 {"VORNAK_TEST_EIO_SECTORS", failing},
                                 {"ASAN_OPTIONS", "verify_asan_link_order=0"}}};
    test::CommandResult restored = Vnk({"restore", "B:", image, "--yes"});
    EXPECT_EQ(restored.exitCode, 1) << restored.err;
    EXPECT_NE(restored.err.find(image), std::string::npos) << restored.err;
    EXPECT_NE(restored.err.find("Input/output error"), std::string::npos) << restored.err;
    // The failure must be reported as the read error, not as an image in the wrong format.
    EXPECT_EQ(restored.err.find("does not appear to be a correct"), std::string::npos) << restored.err;
    // B: keeps every byte, so the failed read left no sector written.
    EXPECT_TRUE(test::ReadBytes(b) == before) << "sectors were written to B:";
  }
}

// A virtual drive whose boot sector says 720 KB but whose file holds 360 KB.
TEST_F(VnkTransfer, ARestoreOntoADiskSmallerThanItsBootSectorSaysWritesNothing) {
  const std::string image = dir.File("letters.vnk");
  ASSERT_EQ(Vnk({"save", image}).exitCode, 0);
  // 368640 bytes is 720 sectors of 512, half of the 737280 that the 720 KB boot sector still
  // claims.
  std::filesystem::resize_file(b, 368640);
  const Bytes before = test::ReadBytes(b);
  test::CommandResult restored = Vnk({"restore", "B:", image, "--yes"});
  EXPECT_EQ(restored.exitCode, 1);
  EXPECT_EQ(restored.err, "vnk restore: refusing to write to " + b + ": the disk holds 368640 bytes, fewer than the image's 737280\n");
  EXPECT_EQ(test::ReadBytes(b), before);
}

// A drive where the image belongs is a forgotten argument, not a file "A:".
TEST_F(VnkTransfer, ADriveInPlaceOfTheImageIsAUsageError) {
  for (const char* command : {"save", "restore", "verify"}) {
    // Only drive words stand where the image file belongs: one drive, a bare lowercase letter, and
    // two drives.
    for (const char* words : {"A:", "b", "A: B:"}) {
      SCOPED_TRACE(std::string(command) + " " + words);
      // restore gets --yes so that it does not stop first at its confirmation.
      const std::string yes = std::string(command) == "restore" ? " --yes" : "";
      // The command runs from inside dir through a shell, so a file wrongly created under a
      // relative name such as "A:" or "b" would appear there.
      test::CommandResult run = test::Run(
          {"sh", "-c", "cd " + dir.path() + " && exec " + VNK_PATH + " " + command + " " + words + yes});
      EXPECT_EQ(run.exitCode, 2) << run.err;
      EXPECT_NE(run.err.find("usage: vnk " + std::string(command)), std::string::npos) << run.err;
      // Two entries means no file was made beside the two drive files.
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << "only a.img and b.img";
    }
  }
}

TEST_F(VnkTransfer, CtrlCCancelsASaveAndWritesNoFile) {
  const std::string image = dir.File("old.vnk");
  // An earlier image sits at the target path, and the cancelled save must leave it as it was.
  test::WriteBytes(image, test::BytesOf("an older image"));
  // Reads as slow as a real drive's, so that the save is still running when
  // Ctrl-C comes.
  test::ScopedEnvironment slow{{{"LD_PRELOAD", EIO_SHIM_PATH},
                                {"VORNAK_TEST_EIO_FILE", a},
                                {"VORNAK_TEST_SLOW_READS", "4000"},
                                {"ASAN_OPTIONS", "verify_asan_link_order=0"}}};
  // The shell starts the save in the background, sends it SIGINT after one second, and passes on
  // its exit status through wait.
  test::CommandResult interrupted = test::Run(
      {"sh", "-c", std::string(VNK_PATH) + " save --force " + image + " & sleep 1; kill -INT $!; wait $!"});
  // The expected status is 128 + SIGINT, the status of a process ended by that signal.
  EXPECT_EQ(interrupted.exitCode, 128 + SIGINT) << interrupted.err;
  EXPECT_NE(interrupted.err.find("vnk save: Terminate Image Copy ? Yes\n"), std::string::npos) << interrupted.err;
  EXPECT_EQ(test::ReadBytes(image), test::BytesOf("an older image"));
  // Three entries are expected: a.img, b.img and old.vnk. A scratch file left behind would make
  // four.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3) << "no scratch file left";
}

TEST_F(VnkTransfer, ADriveFileSwappedForAFifoAfterItsCheckIsRefusedWithoutWaiting) {
  // Between the look at drive A:'s file and its open, another process puts a
  // FIFO in its place: opening that to read would wait for a writer forever.
  const std::string fifo = dir.File("pipe");
  // A FIFO opened for reading blocks until a writer opens it, and nothing here ever does.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  // This shim puts the FIFO in place of a.img between vnk's look at the file and its open.
  test::ScopedEnvironment swap{{{"LD_PRELOAD", FILE_CALLS_SHIM_PATH},
                                {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                                {"VORNAK_TEST_SWAP_PATH", a},
                                {"VORNAK_TEST_SWAP_IN", fifo}}};
  const std::string image = dir.File("letters.vnk");
  // The save is given a limit of 10; 124 is the status when that limit runs out, which is why the
  // message below names it.
  test::CommandResult saved = test::VnkWithin(10, {"save", image});
  EXPECT_EQ(saved.exitCode, 1) << "124: it waited; " << saved.err;
  // The FIFO's own path is gone, so the swap really happened and the refusal came from meeting the
  // FIFO.
  EXPECT_FALSE(std::filesystem::exists(fifo)) << "the swap took place";
  EXPECT_FALSE(std::filesystem::exists(image));
}

TEST_F(VnkTransfer, AWriteProtectedDiskGetsItsQuestionAndKeepsItsBytes) {
  const std::string image = dir.File("letters.vnk");
  ASSERT_EQ(Vnk({"save", image}).exitCode, 0);
  const Bytes before = test::ReadBytes(b);
  ::chmod(b.c_str(), 0444);
  test::CommandResult restored = Vnk({"restore", "B:", image, "--yes"});
  EXPECT_EQ(restored.exitCode, 1);
  EXPECT_NE(restored.err.find("vnk restore: Disk is write protected.\n"), std::string::npos) << restored.err;
  EXPECT_EQ(test::ReadBytes(b), before);
}

TEST_F(VnkTransfer, AnEmptyOrMissingDriveIsNamedWithItsReason) {
  ::unlink(b.c_str());
  // None of the three commands may create this image path.
  const std::string image = dir.File("x.vnk");
  // With no terminal to ask for a disk on, each command names the drive and stops.
  for (const std::vector<std::string>& words : {std::vector<std::string>{"save", "B:", image},
                                                {"verify", "B:", image}, {"restore", "B:", image, "--yes"}}) {
    SCOPED_TRACE(words[0]);
    test::CommandResult result = Vnk(words);
    EXPECT_EQ(result.exitCode, 1);
    // rfind at position 0 returns 0 only when the message starts with this text, which names the
    // drive and its file.
    EXPECT_EQ(result.err.rfind("vnk " + words[0] + ": B: (" + b + ") holds no readable disk", 0), 0u) << result.err;
    EXPECT_FALSE(files::FileExists(image));
  }
  // On a terminal vnk asks for a disk, as the window does.
  std::optional<test::TerminalResult> asked = test::VnkOnTerminal({"save", "B:", image}, "c\n");
  // Where no terminal can be created, the rest of the test is skipped.
  if (!asked) GTEST_SKIP() << "no terminal can be made here";
  EXPECT_EQ(asked->exitCode, 1);
  EXPECT_NE(asked->received.find("vnk save: Please put a Formatted disk in selected drive."), std::string::npos)
      << asked->received;
  EXPECT_FALSE(files::FileExists(image));
  // Q: is not a drive vnk knows, so it is a usage error.
  EXPECT_EQ(Vnk({"save", "Q:", dir.File("x.vnk")}).exitCode, 2);
}

TEST(VnkTransferLoop, SavesFromAndRestoresToALoopDevice) {
  test::TempDir dir;
  const std::string backing = dir.File("loop.img"), source = dir.File("source.img");
  test::MakeFatDisk(source, 1440, "SOURCE");
  test::PutFile(source, "::README.TXT", test::BytesOf("read me"));
  // 1474560 zero bytes are the size of a 1.44 MB disk, 2880 sectors, with no format on them.
  test::WriteBytes(backing, Bytes(1474560, 0));
  test::LoopDevice loop(backing);
  // Machines without loop devices skip the test and give the reason.
  if (loop.path().empty()) GTEST_SKIP() << loop.reason();
  // A: is the plain file and B: is the loop device.
  test::ScopedEnvironment drives{{{"VORNAK_DRIVE_A", source}, {"VORNAK_DRIVE_B", loop.path()}}};
  const std::string image = dir.File("source.vnk");
  ASSERT_EQ(Vnk({"save", "A:", image}).exitCode, 0);
  // The zero-filled device holds no format, so B: is formatted before the restore.
  ASSERT_EQ(Vnk({"format", "B:", "--yes"}).exitCode, 0);
  test::CommandResult restored = Vnk({"restore", "B:", image, "--yes"});
  ASSERT_EQ(restored.exitCode, 0) << restored.err;
  EXPECT_EQ(test::ReadBytes(loop.path()), test::ReadBytes(source));

  // And back: the loop device saved gives the same image byte for byte.
  ASSERT_EQ(Vnk({"save", "B:", dir.File("again.vnk")}).exitCode, 0);
  EXPECT_EQ(test::ReadBytes(dir.File("again.vnk")), test::ReadBytes(image));

  // A second, read-only loop device sits over the same backing file; only B: is redirected to it.
  test::LoopDevice readOnly(backing, true);
  if (readOnly.path().empty()) GTEST_SKIP() << readOnly.reason();
  test::ScopedEnvironment protectedB{{{"VORNAK_DRIVE_B", readOnly.path()}}};
  // The backing file is what gets checked, since any write through the device would land there.
  const Bytes before = test::ReadBytes(backing);
  test::CommandResult refused = Vnk({"restore", "B:", dir.File("again.vnk"), "--yes"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("vnk restore: Disk is write protected."), std::string::npos) << refused.err;
  EXPECT_EQ(test::ReadBytes(backing), before);
}

// A device whose boot sector says 1.44 MB but which holds 720 KB: the refusal
// names the device and both sizes, and the device keeps every byte.
TEST(VnkTransferLoop, ARestoreOntoADeviceSmallerThanTheImageWritesNothing) {
  test::TempDir dir;
  const std::string source = dir.File("source.img"), backing = dir.File("small.img");
  test::MakeFatDisk(source, 1440, "SOURCE");
  test::MakeFatDisk(backing, 1440, "SMALL");
  // 737280 bytes is half of the 1474560 that the 1.44 MB boot sector claims, and it is the size
  // the refusal reports for the device.
  std::filesystem::resize_file(backing, 737280);
  const Bytes before = test::ReadBytes(backing);
  test::LoopDevice loop(backing);
  if (loop.path().empty()) GTEST_SKIP() << loop.reason();
  test::ScopedEnvironment drives{{{"VORNAK_DRIVE_A", source}, {"VORNAK_DRIVE_B", loop.path()}}};
  const std::string image = dir.File("source.vnk");
  ASSERT_EQ(Vnk({"save", "A:", image}).exitCode, 0);
  test::CommandResult refused = Vnk({"restore", "B:", image, "--yes"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "vnk restore: refusing to write to " + loop.path() +
                             ": the disk holds 737280 bytes, fewer than the image's 1474560\n");
  EXPECT_EQ(test::ReadBytes(backing), before);
}

}  // namespace
}  // namespace vornak
