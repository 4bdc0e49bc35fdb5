// Replacing files: every rewrite is tried with a failure, and with the process
// ending, at each of its file operations in turn, with unnamed scratch files
// and with named ones. Afterwards the file holds its old bytes or its complete
// new ones, an error is reported exactly when the old bytes remain, and only
// hidden scratch names may outlive a process that ended on the spot. The
// record of a clean rewrite shows that the new bytes are synced, the close
// checked, and the folder synced after the rename.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "description/description.h"
#include "image/image_format.h"
#include "drives/drive.h"
#include "drives/formatter.h"
#include "tests/support/faulty_files.h"
#include "tests/support/fixtures.h"
#include "tests/support/processes.h"
#include "tests/support/reference_image.h"
#include "tests/support/transfer.h"

namespace vornak {
namespace {

using test::FaultyFileSystem;
using test::Bytes;
using test::FolderEntries;

struct Rewrite {
  const char* name;
  Bytes oldBytes;  // empty: the target does not exist beforehand
  std::function<Status(const std::string& target, files::FileSystem& fs)> run;
};

void PrintTo(const Rewrite& rewrite, std::ostream* out) { *out << rewrite.name; }

// Whether the real file system makes scratch files with a name from the start.
enum class Scratch { Unnamed, Named };

files::FileSystem& RealFiles(Scratch scratch) {
  return scratch == Scratch::Named ? files::RealFileSystemWithNamedScratch() : files::RealFileSystem();
}

bool IsScratchName(const std::string& name) {
  return name.starts_with(files::kScratchPrefix) && !name.ends_with(".vnk");
}

// The operations of one replacement from the creation of its scratch file on,
// reads left out and a run of writes counted once.
std::vector<std::string> ReplacementSteps(const std::vector<FaultyFileSystem::Call>& calls) {
  std::vector<std::string> steps;
  bool started = false;
  for (const FaultyFileSystem::Call& call : calls) {
    started = started || call.operation == "create";
    if (!started || call.operation == "read") continue;
    if (call.operation == "write" && !steps.empty() && steps.back() == "write") continue;
    steps.push_back(call.operation);
  }
  return steps;
}

// Asserts the order of a clean replacement of `target`: the scratch file is
// written, synced and closed, then renamed over the target, then the folder is
// synced.
void ExpectDurableOrder(const std::vector<FaultyFileSystem::Call>& calls, const std::string& target) {
  const std::vector<std::string> expected{"create", "write", "sync", "close", "rename", "sync folder"};
  ASSERT_EQ(ReplacementSteps(calls), expected);
  const auto& last = calls.end();
  EXPECT_EQ(last[-2].path, target);
  EXPECT_EQ(last[-1].path, files::FolderOf(target));
}

class Sweep : public ::testing::TestWithParam<std::tuple<Rewrite, Scratch>> {
 protected:
  const Rewrite& rewrite() const { return std::get<0>(GetParam()); }
  files::FileSystem& files() const { return RealFiles(std::get<1>(GetParam())); }

  std::string Prepare() {
    std::filesystem::remove_all(dir_.File("work"));
    std::filesystem::create_directory(dir_.File("work"));
    const std::string target = dir_.File("work/disk.vnk");
    if (!rewrite().oldBytes.empty()) test::WriteBytes(target, rewrite().oldBytes);
    return target;
  }

  Bytes Now(const std::string& target) const {
    return files::FileExists(target) ? test::ReadBytes(target) : Bytes{};
  }

  // The bytes of a clean run, and how many file operations it takes.
  std::pair<Bytes, int> CleanRun() {
    const std::string target = Prepare();
    FaultyFileSystem counting(files());
    counting.FailAt(0);
    Status done = rewrite().run(target, counting);
    EXPECT_TRUE(done) << done.message();
    ExpectDurableOrder(counting.calls(), target);
    EXPECT_EQ(FolderEntries(dir_.File("work")), std::vector<std::string>{"disk.vnk"});
    return {test::ReadBytes(target), counting.count()};
  }

  test::TempDir dir_;
};

TEST_P(Sweep, AFailureAtAnyOperationLeavesOldOrNewBytes) {
  const auto [newBytes, operations] = CleanRun();
  ASSERT_GT(operations, 3);
  for (int failAt = 1; failAt <= operations; ++failAt) {
    const std::string target = Prepare();
    FaultyFileSystem faulty(files());
    faulty.FailAt(failAt);
    Status done = rewrite().run(target, faulty);
    SCOPED_TRACE("failing operation " + std::to_string(failAt) + " (" + faulty.failedOperation() + ")");
    if (done) {
      EXPECT_EQ(Now(target), newBytes);
    } else if (faulty.failedOperation() == "sync folder") {
      // Too late to keep the old bytes, and said so.
      EXPECT_EQ(Now(target), newBytes);
      EXPECT_NE(done.message().find("in place"), std::string::npos) << done.message();
    } else {
      // A close that fails has lost the data: only its error tells.
      EXPECT_EQ(Now(target), rewrite().oldBytes);
    }
    if (!done) {
      EXPECT_NE(done.message().find(target), std::string::npos) << done.message();
    }
    std::vector<std::string> left = FolderEntries(dir_.File("work"));
    std::erase(left, "disk.vnk");
    EXPECT_TRUE(left.empty()) << left.front();
  }
}

TEST_P(Sweep, EndingTheProcessAtAnyOperationLeavesOldOrNewBytes) {
  const auto [newBytes, operations] = CleanRun();
  for (int endAt = 1; endAt <= operations; ++endAt) {
    SCOPED_TRACE("ending at operation " + std::to_string(endAt));
    const std::string target = Prepare();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FaultyFileSystem faulty(files());
      faulty.FailAt(endAt, FaultyFileSystem::Fault::EndProcess);
      std::_Exit(rewrite().run(target, faulty) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), FaultyFileSystem::kEndedStatus);
    const Bytes now = Now(target);
    EXPECT_TRUE(now == rewrite().oldBytes || now == newBytes);
    for (const std::string& name : FolderEntries(dir_.File("work"))) {
      EXPECT_TRUE(name == "disk.vnk" || IsScratchName(name)) << name;
    }
    // The next run copes with whatever scratch file was left.
    Status again = rewrite().run(target, files());
    ASSERT_TRUE(again) << again.message();
    EXPECT_EQ(test::ReadBytes(target), newBytes);
  }
}

Bytes SmallImage() {
  ImageHeader header = kDiskFormats[3].Header();
  auto headerBytes = header.ToBytes();
  Bytes image(headerBytes.begin(), headerBytes.end());
  Bytes sectors = test::RandomBytes(kDiskFormats[3].Bytes(), 11);
  image.insert(image.end(), sectors.begin(), sectors.end());
  return image;
}

Bytes WithBlock(Bytes image, std::string_view text) {
  Bytes block = test::DescriptionBlockBytes(text);
  image.insert(image.end(), block.begin(), block.end());
  return image;
}

Status SaveZeros(const std::string& target, files::FileSystem& fs) {
  std::optional<ByteBuffer> sectors = ByteBuffer::Allocate(kDiskFormats[3].Bytes());
  std::memset(sectors->data(), 0, sectors->size());
  ImageHeader header = kDiskFormats[3].Header();
  const std::string description = "saved";
  return WriteImageFile(target, header, *sectors, &description, fs);
}

// The whole save, from a drive, over an existing image.
Status SaveFromADrive(const std::string& target, files::FileSystem& fs) {
  // Made once, before any run is forked, so that no run leaves a drive behind.
  static test::FaultyDrives drives(368640);
  test::RecordingObserver observer;
  StopFlag stop;
  SaveOptions options;
  options.header = kDiskFormats[3].Header();
  options.fileName = target;
  options.description = "from the drive";
  options.includeDescription = true;
  const TransferReport report = SaveDiskImage(drives.Drive(drives::DriveLetter::A), options, observer, stop, fs);
  // The save reports a failure with its reason, naming the file.
  if (!report.imageWritten) return Failure{report.reason};
  return Ok();
}

const Rewrite kRewrites[] = {
    {"AddDescription", SmallImage(),
     [](const std::string& t, files::FileSystem& fs) { return ReplaceDescription(t, "a new text", fs); }},
    {"ReplaceDescription", WithBlock(SmallImage(), "the old text"),
     [](const std::string& t, files::FileSystem& fs) { return ReplaceDescription(t, "a new text", fs); }},
    {"RemoveDescription", WithBlock(SmallImage(), "the old text"),
     [](const std::string& t, files::FileSystem& fs) { return RemoveDescription(t, fs); }},
    {"SaveOverAnImage", SmallImage(), SaveZeros},
    {"SaveANewImage", {}, SaveZeros},
    {"SaveFromADriveOverAnImage", SmallImage(), SaveFromADrive},
    {"ExportOverARawFile", test::RandomBytes(5000, 3),
     [](const std::string& t, files::FileSystem& fs) {
       return files::WriteWholeFile(t, test::RandomBytes(368640, 4), fs);
     }},
};

INSTANTIATE_TEST_SUITE_P(Rewrites, Sweep,
                         ::testing::Combine(::testing::ValuesIn(kRewrites),
                                            ::testing::Values(Scratch::Unnamed, Scratch::Named)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Scratch::Named ? "Named" : "Unnamed");
                         });

// --- What the file is and who may read it --------------------------------------

class Replace : public ::testing::TestWithParam<Scratch> {
 protected:
  files::FileSystem& files() const { return RealFiles(GetParam()); }
  Status WriteAll(const std::string& target, const Bytes& bytes) {
    return files::WriteWholeFile(target, bytes, files());
  }
  test::TempDir dir_;
};

TEST_P(Replace, ALinkIsFollowedAndItsFileRewrittenTheLinkStaying) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link, where it points
    std::string image;                                       // the file that ends up rewritten
    bool existing;
  } cases[] = {
      {"a link beside its file", {{"work/link.vnk", "disk.vnk"}}, "work/disk.vnk", true},
      {"a relative link into another folder", {{"work/link.vnk", "../images/disk.vnk"}}, "images/disk.vnk", true},
      {"an absolute link", {{"work/link.vnk", dir_.File("images/disk.vnk")}}, "images/disk.vnk", true},
      {"a chain of links",
       {{"work/link.vnk", "../images/hop.vnk"}, {"images/hop.vnk", "old/disk.vnk"}},
       "images/old/disk.vnk",
       true},
      {"a link to a file not there yet", {{"work/link.vnk", "../images/new.vnk"}}, "images/new.vnk", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_.File("work"));
    std::filesystem::remove_all(dir_.File("images"));
    std::filesystem::create_directories(dir_.File("work"));
    std::filesystem::create_directories(dir_.File("images/old"));
    if (c.existing) test::WriteBytes(dir_.File(c.image), test::BytesOf("old"));
    for (const auto& [link, to] : c.links) std::filesystem::create_symlink(to, dir_.File(link));
    const auto before = std::filesystem::read_symlink(dir_.File("work/link.vnk"));

    FaultyFileSystem counting(files());
    counting.FailAt(0);
    Status done = files::WriteWholeFile(dir_.File("work/link.vnk"), test::BytesOf("new"), counting);
    ASSERT_TRUE(done) << done.message();
    // The folder made durable is the one whose entry changed: the file's.
    EXPECT_EQ(counting.calls().back().operation, "sync folder");
    EXPECT_TRUE(files::SameFile(counting.calls().back().path, files::FolderOf(dir_.File(c.image))))
        << counting.calls().back().path;
    EXPECT_TRUE(std::filesystem::is_symlink(dir_.File("work/link.vnk")));
    EXPECT_EQ(std::filesystem::read_symlink(dir_.File("work/link.vnk")), before);
    EXPECT_EQ(test::ReadBytes(dir_.File(c.image)), test::BytesOf("new"));
    const std::string folder = files::FolderOf(dir_.File(c.image));
    for (const std::string& name : FolderEntries(folder)) EXPECT_FALSE(IsScratchName(name)) << name;
  }
}

TEST_P(Replace, ALoopOfLinksOrSomethingOtherThanAFileIsRefused) {
  std::filesystem::create_symlink("b.vnk", dir_.File("a.vnk"));
  std::filesystem::create_symlink("a.vnk", dir_.File("b.vnk"));
  std::filesystem::create_directory(dir_.File("folder.vnk"));
  ASSERT_EQ(::mkfifo(dir_.File("fifo.vnk").c_str(), 0600), 0);
  for (const char* name : {"a.vnk", "folder.vnk", "fifo.vnk"}) {
    SCOPED_TRACE(name);
    Status refused = WriteAll(dir_.File(name), test::BytesOf("new"));
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.message().find(dir_.File(name)), std::string::npos) << refused.message();
  }
  EXPECT_EQ(FolderEntries(dir_.path()), (std::vector<std::string>{"a.vnk", "b.vnk", "fifo.vnk", "folder.vnk"}));
}

// Sets the umask for the life of the object.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

unsigned ModeOf(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST_P(Replace, TheModeCarriesOverExactlyWhateverTheUmask) {
  const std::string target = dir_.File("disk.vnk");
  ScopedUmask mask(077);
  for (unsigned mode : {0644u, 0604u, 0660u, 0400u | 0200u, 04755u, 02750u, 06700u}) {
    SCOPED_TRACE(mode);
    test::WriteBytes(target, test::BytesOf("old"));
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    ASSERT_TRUE(WriteAll(target, test::BytesOf("new")));
    EXPECT_EQ(ModeOf(target), mode);
  }
  // A new file gets what any new file gets: 0666 less the umask.
  ScopedUmask other(027);
  ASSERT_TRUE(WriteAll(dir_.File("new.vnk"), test::BytesOf("new")));
  EXPECT_EQ(ModeOf(dir_.File("new.vnk")), 0640u);
}

TEST_P(Replace, TheOwnerCarriesOverWhereTheProcessMaySetIt) {
  const std::string target = dir_.File("disk.vnk");
  test::WriteBytes(target, test::BytesOf("old"));
  // Only root may give a file away, and not in a namespace without those users.
  if (::chown(target.c_str(), 4321, 4322) != 0) {
    GTEST_SKIP() << "cannot give a file to user 4321 here: " << std::strerror(errno);
  }
  // A change of owner clears the set-id bits: they are set after it.
  for (unsigned mode : {0640u, 06750u}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    ASSERT_TRUE(WriteAll(target, test::BytesOf("new")));
    struct stat info {};
    ::stat(target.c_str(), &info);
    EXPECT_EQ(info.st_uid, 4321u);
    EXPECT_EQ(info.st_gid, 4322u);
    EXPECT_EQ(info.st_mode & 07777, mode);
  }
}

TEST_P(Replace, NamesAsLongAsTheFileSystemTakesWork) {
  for (std::size_t length : {247u, 255u}) {
    SCOPED_TRACE(length);
    const std::string target = dir_.File(std::string(length - 4, 'n') + ".vnk");
    ASSERT_TRUE(SaveZeros(target, files()));
    Status described = ReplaceDescription(target, "long", files());
    ASSERT_TRUE(described) << described.message();
    EXPECT_EQ(ReadDescription(target), "long");
    ASSERT_TRUE(std::filesystem::remove(target));
    EXPECT_TRUE(FolderEntries(dir_.path()).empty());
  }
}

// A save into a new name holds the name from its start: a file another
// program makes there meanwhile is not replaced by the save's.
TEST_P(Replace, AFileHeldBeforeItExistedIsNotReplacedOnceAnotherMadeIt) {
  const std::string target = dir_.File("disk.vnk");
  Result<files::WriteLock> lock = files::LockForWriting(target, files());
  ASSERT_TRUE(lock) << lock.message();
  test::WriteBytes(target, test::BytesOf("another process's"));
  Status replaced = WriteAll(target, test::BytesOf("ours"));
  EXPECT_EQ(replaced.message(), "Cannot write \"" + target + "\": another program made it meanwhile");
  EXPECT_EQ(test::ReadBytes(target), test::BytesOf("another process's"));
  EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"disk.vnk"});
}

TEST_P(Replace, ANewFileNeverTakesThePlaceOfOneThatAppeared) {
  const std::string target = dir_.File("disk.vnk");
  Status created = files::CreateNewFile(
      target,
      [&](files::WritableFile& file) {
        test::WriteBytes(target, test::BytesOf("another process's"));
        return file.Write(test::BytesOf("ours"));
      },
      files());
  EXPECT_FALSE(created);
  EXPECT_EQ(test::ReadBytes(target), test::BytesOf("another process's"));
  EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"disk.vnk"});
}

INSTANTIATE_TEST_SUITE_P(Scratches, Replace, ::testing::Values(Scratch::Unnamed, Scratch::Named),
                         [](const auto& info) { return info.param == Scratch::Named ? "Named" : "Unnamed"; });

// --- Virtual drives -------------------------------------------------------------

TEST(VirtualDriveFile, TheDefaultDiskIsWholeAndSyncedBeforeItAppears) {
  test::TempDir dir;
  const std::string path = dir.File("home/floppy/a.img");
  FaultyFileSystem counting(files::RealFileSystem());
  counting.FailAt(0);
  ASSERT_EQ(drives::MakeImageFileDrive(path, true, counting)->Inspect().state, drives::MediaState::Ready);
  ExpectDurableOrder(counting.calls(), path);
  const int operations = counting.count();

  for (int failAt = 1; failAt <= operations; ++failAt) {
    SCOPED_TRACE(failAt);
    std::filesystem::remove_all(dir.File("home"));
    FaultyFileSystem faulty(files::RealFileSystem());
    faulty.FailAt(failAt);
    const drives::Medium medium = drives::MakeImageFileDrive(path, true, faulty)->Inspect();
    if (faulty.failedOperation() == "sync folder") {
      // The disk is whole; the drive uses it.
      EXPECT_EQ(medium.state, drives::MediaState::Ready);
    } else {
      EXPECT_EQ(medium.state, drives::MediaState::Unreadable);
      EXPECT_FALSE(files::FileExists(path));
    }
    for (const std::string& name : FolderEntries(dir.File("home/floppy"))) EXPECT_EQ(name, "a.img");
  }
}

TEST(VirtualDriveFile, AFormatToAnotherSizeReplacesTheFileKeepingItsFirstBytes) {
  test::TempDir dir;
  const std::string path = dir.File("b.img");
  const Bytes old = test::RandomBytes(1474560, 5);
  test::WriteBytes(path, old);
  FaultyFileSystem counting(files::RealFileSystem());
  counting.FailAt(0);
  ASSERT_TRUE(drives::FormatDisk(*drives::MakeImageFileDrive(path, false, counting), 720, {"", 1}, true));
  ExpectDurableOrder(counting.calls(), path);
  const Bytes formatted = test::ReadBytes(path);
  ASSERT_EQ(formatted.size(), 737280u);
  // A quick format writes the system areas only; the sectors after them stay.
  EXPECT_TRUE(std::equal(formatted.end() - 1000, formatted.end(), old.begin() + 737280 - 1000));

  for (int failAt = 1; failAt < counting.count(); ++failAt) {
    SCOPED_TRACE(failAt);
    test::WriteBytes(path, old);
    FaultyFileSystem faulty(files::RealFileSystem());
    faulty.FailAt(failAt);
    EXPECT_FALSE(drives::FormatDisk(*drives::MakeImageFileDrive(path, false, faulty), 720, {"", 1}, true));
    EXPECT_EQ(test::ReadBytes(path), old);
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"b.img"});
  }
}

}  // namespace
}  // namespace vornak
