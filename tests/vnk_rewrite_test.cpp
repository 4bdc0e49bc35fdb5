// vnk's rewrites against real failures: a full file system (a tiny tmpfs in a
// private mount namespace) and files and folders a normal user cannot write.
// Each refusal keeps the old bytes and says why; both skip where the machine
// does not allow them.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/drives.h"
#include "tests/support/fixtures.h"
#include "tests/support/processes.h"

namespace vornak {
namespace {

using test::Bytes;

std::string Quote(const std::string& word) { return "'" + word + "'"; }

// A raw disk, and its image with a description, in `dir`.
void PrepareFiles(const test::TempDir& dir) {
  test::WriteBytes(dir.File("disk.img"), test::RandomBytes(368640, 21));
  ASSERT_EQ(test::Vnk({"import", dir.File("disk.img"), dir.File("disk.vnk"), "--description", "old"}).exitCode, 0);
}

TEST(VnkRewrite, AFullFileSystemKeepsTheOldFiles) {
  if (test::ToolPath("unshare").empty()) GTEST_SKIP() << "unshare (util-linux) is missing";
  test::TempDir dir;
  PrepareFiles(dir);
  const std::string mount = dir.File("full");
  std::filesystem::create_directory(mount);
  // The tmpfs holds the two files (720 KB) but no second copy of either. The
  // script says "ready" once its namespace, mount and copies are in place:
  // without it, whatever failed is the machine's refusal, and the test skips.
  const std::string script =
      "set -e; mount -t tmpfs -o size=900k tmpfs " + Quote(mount) + "; "
      "cp " + Quote(dir.File("disk.vnk")) + " " + Quote(dir.File("disk.img")) + " " + Quote(mount) + "; "
      "echo ready; set +e; "
      "for c in \"save A: " + mount + "/disk.vnk --force\" "
      "\"describe " + mount + "/disk.vnk --set new-text\" "
      "\"import " + mount + "/disk.img " + mount + "/disk.vnk --force\" "
      "\"export " + mount + "/disk.vnk " + mount + "/disk.img --force\"; do "
      "  " VNK_PATH " $c; echo \"status $?\"; done; "
      "cmp " + Quote(dir.File("disk.vnk")) + " " + Quote(mount + "/disk.vnk") + " && echo image-kept; "
      "cmp " + Quote(dir.File("disk.img")) + " " + Quote(mount + "/disk.img") + " && echo raw-kept; "
      "ls -A " + Quote(mount);
  // Drive A: holds a disk whose image is larger than the room left.
  const std::string drive = dir.File("drive.img");
  test::MakeFatDisk(drive, 360);
  test::PutFile(drive, "::NOISE.BIN", test::RandomBytes(300000, 5));
  test::ScopedEnvironment driveA{{{"VORNAK_DRIVE_A", drive}}};
  test::CommandResult result = test::Run({"unshare", "-m", "sh", "-c", script});
  if (result.out.rfind("ready\n", 0) != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs in a mount namespace here (exit " << result.exitCode << "): " << result.err;
  }
  EXPECT_EQ(result.out, "ready\nstatus 1\nstatus 1\nstatus 1\nstatus 1\nimage-kept\nraw-kept\ndisk.img\ndisk.vnk\n")
      << result.err;
  EXPECT_NE(result.err.find("No space left on device"), std::string::npos) << result.err;
}

// A file system whose write() returns 0 without an error has no room: the
// rewrite fails as on a full disk instead of asking again for ever.
TEST(VnkRewrite, AWriteThatWritesNothingIsAFullDisk) {
  test::TempDir dir;
  PrepareFiles(dir);
  const Bytes image = test::ReadBytes(dir.File("disk.vnk")), raw = test::ReadBytes(dir.File("disk.img"));
  test::ScopedEnvironment shim{{{"LD_PRELOAD", FILE_CALLS_SHIM_PATH},
                                {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                                {"VORNAK_TEST_ZERO_WRITES", dir.path()}}};
  const std::vector<std::string> commands[] = {
      {"describe", dir.File("disk.vnk"), "--set", "new"},
      {"import", dir.File("disk.img"), dir.File("disk.vnk"), "--force"},
      {"export", dir.File("disk.vnk"), dir.File("disk.img"), "--force"},
  };
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0]);
    test::CommandResult result = test::VnkWithin(20, command);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("No space left on device"), std::string::npos) << result.err;
    EXPECT_EQ(test::ReadBytes(dir.File("disk.vnk")), image);
    EXPECT_EQ(test::ReadBytes(dir.File("disk.img")), raw);
    EXPECT_EQ(test::FolderEntries(dir.path()), (std::vector<std::string>{"disk.img", "disk.vnk"}));
  }
}

TEST(VnkRewrite, AReadOnlyFileOrFolderIsRefusedForANormalUser) {
  if (test::ToolPath("setpriv").empty()) GTEST_SKIP() << "setpriv (util-linux) is missing";
  test::TempDir dir;
  PrepareFiles(dir);
  ::chmod(dir.path().c_str(), 0777);
  const std::string folder = dir.File("locked");
  std::filesystem::create_directory(folder);
  std::filesystem::copy_file(dir.File("disk.vnk"), folder + "/disk.vnk");
  std::filesystem::copy_file(dir.File("disk.vnk"), dir.File("readonly.vnk"));
  ::chmod(folder.c_str(), 0555);
  ::chmod((folder + "/disk.vnk").c_str(), 0666);
  ::chmod(dir.File("readonly.vnk").c_str(), 0444);
  const Bytes before = test::ReadBytes(dir.File("disk.vnk"));
  const std::vector<std::string> asNobody{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", VNK_PATH};

  // The user must be able to become nobody and run vnk on these files: a
  // container may map no such user, and a build folder may be closed to it.
  std::vector<std::string> probe = asNobody;
  probe.insert(probe.end(), {"describe", dir.File("readonly.vnk")});
  const test::CommandResult tried = test::Run(probe);
  if (tried.exitCode != 0 || tried.out != "old\n") {
    GTEST_SKIP() << "cannot run vnk as user 65534 here (exit " << tried.exitCode << "): " << tried.err;
  }

  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::string file;
  };
  const Case cases[] = {
      {"describe a read-only file", {"describe", dir.File("readonly.vnk"), "--set", "new"}, dir.File("readonly.vnk")},
      {"describe in a read-only folder", {"describe", folder + "/disk.vnk", "--remove"}, folder + "/disk.vnk"},
      {"import into a read-only folder", {"import", dir.File("disk.img"), folder + "/disk.vnk", "--force"}, folder + "/disk.vnk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = asNobody;
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    test::CommandResult result = test::Run(argv);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("Permission denied"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(c.file), std::string::npos) << result.err;
    EXPECT_EQ(test::ReadBytes(c.file), before);
  }
  EXPECT_EQ(std::filesystem::directory_entry(folder).exists(), true);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

}  // namespace
}  // namespace vornak
