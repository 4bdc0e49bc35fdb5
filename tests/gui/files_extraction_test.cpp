// Getting files out of the files window: extraction into a chosen folder and
// the copies a drag hands out hold what vnk extract writes, names, bytes and
// dates; nothing is replaced without asking, never the image being read, and
// nothing lands outside the folder.

#include <sys/stat.h>

#include <QMimeData>
#include <QUrl>
#include <filesystem>
#include <memory>

#include "disk/extraction.h"
#include "disk/file_tree.h"
#include "disk/whole_disk.h"
#include "fat/fat_volume.h"
#include "tests/support/fixtures.h"
#include "tests/support/scripted_dialogs.h"
#include "ui/files_extraction.h"

#include <gtest/gtest.h>

namespace vornak {
namespace {

namespace fs = std::filesystem;
using core::Button;
using test::Bytes;
using test::Tree;

// A disk as the files window holds it: its bytes and the tree of its files.
struct OpenedDisk {
  disk::SourceDisk source;
  disk::FileTree tree;

  int Node(const std::string& path) const {
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
      if (tree.nodes[i].path == path) return static_cast<int>(i);
    }
    ADD_FAILURE() << "no node " << path;
    return 0;
  }
  std::vector<int> AllNodes() const {
    std::vector<int> all(tree.nodes.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
    return all;
  }
};

std::unique_ptr<OpenedDisk> Open(const std::string& image, bool withDeleted) {
  auto opened = std::make_unique<OpenedDisk>();
  Result<ByteBuffer> bytes = disk::ReadImageDisk(image);
  if (!bytes) ADD_FAILURE() << bytes.message();
  opened->source.bytes = std::move(*bytes);
  opened->source.file = files::IdentityOf(image);
  Result<fat::FatVolume> volume = fat::FatVolume::Open(opened->source.bytes.bytes());
  if (!volume) ADD_FAILURE() << volume.message();
  opened->tree = disk::ReadFileTree(*volume, withDeleted);
  return opened;
}

class FilesExtractionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::ToolPath("mmd").empty()) GTEST_SKIP() << "mtools is not installed";
    test::MakeRichDisk(image_, 1440);
  }

  // Extracts `nodes` of `disk` into `dest` as the window does, the questions
  // answered with `answers`; the dialogs, to look at what was asked.
  std::unique_ptr<test::ScriptedDialogs> Extract(const OpenedDisk& disk, const std::vector<int>& nodes,
                                                 const std::string& dest, bool withDeleted,
                                                 std::vector<Button> answers = {}) {
    auto dialogs = std::make_unique<test::ScriptedDialogs>();
    dialogs->AnswerFile(dest);
    for (Button answer : answers) dialogs->Answer(answer);
    ui::ExtractNodes(*dialogs, disk.source, disk.tree, nodes, withDeleted);
    EXPECT_EQ(dialogs->unscripted, 0);
    return dialogs;
  }

  // What vnk extract writes into a new folder.
  std::map<std::string, test::TreeEntry> VnkTree(const std::string& source, std::vector<std::string> options) {
    const std::string dest = dir_.File("vnk-" + std::to_string(++vnkRuns_));
    std::vector<std::string> arguments{"extract", source, dest};
    arguments.insert(arguments.end(), options.begin(), options.end());
    test::CommandResult result = test::Vnk(arguments);
    EXPECT_LE(result.exitCode, 1) << result.err;
    return Tree(dest, true);
  }

  test::TempDir dir_;
  const std::string image_ = dir_.File("disk.img");
  int vnkRuns_ = 0;
};

TEST_F(FilesExtractionTest, AllNodesGiveWhatVnkExtractGives) {
  for (bool withDeleted : {false, true}) {
    SCOPED_TRACE(withDeleted ? "with deleted files" : "without deleted files");
    const auto disk = Open(image_, withDeleted);
    const std::string dest = dir_.File(withDeleted ? "all-deleted" : "all");
    const auto dialogs = Extract(*disk, disk->AllNodes(), dest, withDeleted);

    ASSERT_EQ(dialogs->fileRequests.size(), 1u);
    EXPECT_EQ(dialogs->fileRequests[0].type, core::FileDialogType::Folder);
    EXPECT_EQ(dialogs->fileRequests[0].title, "Extract to Folder");
    EXPECT_EQ(Tree(dest, true), VnkTree(image_, withDeleted ? std::vector<std::string>{"--deleted"}
                                                             : std::vector<std::string>{}));
    // DELME.BIN's clusters are still free: it comes back.
    EXPECT_EQ(fs::exists(dest + "/_ELME.BIN"), withDeleted);
    EXPECT_EQ(dialogs->Texts(),
              std::vector<std::string>{(withDeleted ? "8" : "7") + std::string(" files extracted to ") + dest + "."});
  }
}

TEST_F(FilesExtractionTest, SelectedNodesGiveWhatVnkExtractOfTheirPathsGives) {
  const auto disk = Open(image_, false);
  const std::string dest = dir_.File("some");
  // A folder, a file in it (taken once) and a file in another folder.
  Extract(*disk,
          {disk->Node("DOCS/Deep"), disk->Node("DOCS/Deep/Deeper/Long name with ée and ß.text"),
           disk->Node("Ünïcødé folder/Çà.txt")},
          dest, false);
  const auto tree = Tree(dest, true);
  EXPECT_EQ(tree, VnkTree(image_, {"DOCS/Deep", "Ünïcødé folder/Çà.txt"}));
  EXPECT_TRUE(tree.count("Deep/Deeper/Long name with ée and ß.text"));
}

// One file is already there: Yes replaces it, No keeps it and writes the
// rest, Cancel writes nothing.
TEST_F(FilesExtractionTest, FilesAlreadyThereAreReplacedOnlyWhenTheUserSaysSo) {
  const auto disk = Open(image_, false);
  struct Case {
    Button answer;
    Bytes one;
    bool restWritten;
  } cases[] = {{Button::Yes, {'x'}, true}, {Button::No, {'o', 'l', 'd'}, true}, {Button::Cancel, {'o', 'l', 'd'}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    const std::string dest = dir_.File("replace-" + std::to_string(static_cast<int>(c.answer)));
    fs::create_directory(dest);
    test::WriteBytes(dest + "/ONE.TXT", {'o', 'l', 'd'});
    const auto dialogs = Extract(*disk, {disk->Node("ONE.TXT"), disk->Node("DOCS")}, dest, false, {c.answer});

    EXPECT_EQ(dialogs->asked.at(0).text, "1 file already exists in " + dest + ". Replace it?");
    EXPECT_EQ(test::ReadBytes(dest + "/ONE.TXT"), c.one);
    EXPECT_EQ(fs::exists(dest + "/DOCS/sector.bin"), c.restWritten);
    if (c.answer == Button::No) {
      EXPECT_NE(dialogs->asked.at(1).text.find("1 file already there left as before"), std::string::npos);
    }
  }
}

// The image being read lies in the folder under the name of a file on it:
// a replacement of all is refused before anything is written.
TEST_F(FilesExtractionTest, TheImageBeingReadIsNeverReplaced) {
  for (Button answer : {Button::Yes, Button::No}) {
    SCOPED_TRACE(static_cast<int>(answer));
    const std::string dest = dir_.File("self-" + std::to_string(static_cast<int>(answer)));
    fs::create_directory(dest);
    const std::string image = dest + "/ONE.TXT";
    fs::copy_file(image_, image);
    const Bytes before = test::ReadBytes(image);
    const auto disk = Open(image, false);
    const auto dialogs = Extract(*disk, disk->AllNodes(), dest, false, {answer});

    EXPECT_EQ(test::ReadBytes(image), before);
    ASSERT_EQ(dialogs->asked.size(), 2u);
    if (answer == Button::Yes) {
      EXPECT_EQ(dialogs->asked[1].text.rfind("Nothing was extracted:\n", 0), 0u) << dialogs->asked[1].text;
      EXPECT_FALSE(fs::exists(dest + "/DOCS"));
    } else {
      EXPECT_TRUE(fs::exists(dest + "/DOCS/sector.bin"));
    }
  }
}

// The checksum that ties long-name entries to their short entry.
uint8_t ShortNameChecksum(const Bytes& shortEntry) {
  uint8_t sum = 0;
  for (int i = 0; i < 11; ++i) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + shortEntry[i]);
  return sum;
}

TEST_F(FilesExtractionTest, HostileNamesStayInsideTheFolder) {
  const std::string image = dir_.File("hostile.img");
  test::MakeFatDisk(image, 1440);
  Bytes bytes = test::ReadBytes(image);
  std::size_t at = 19 * 512;  // the root folder of a 1.44 MB disk
  for (const auto& [longName, shortName] : {std::pair{"../x", "X       TXT"}, std::pair{"a/b", "AB      TXT"}}) {
    const Bytes file = test::ShortEntry(shortName);
    for (Bytes entry : test::LongNameEntries(longName)) {
      entry[13] = ShortNameChecksum(file);
      std::copy(entry.begin(), entry.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
      at += 32;
    }
    std::copy(file.begin(), file.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    at += 32;
  }
  test::WriteBytes(image, bytes);
  const auto disk = Open(image, false);
  const std::string outer = dir_.File("outer");
  const std::string dest = outer + "/dest";
  fs::create_directory(outer);
  const auto dialogs = Extract(*disk, disk->AllNodes(), dest, false);

  std::vector<std::string> written;
  for (const auto& item : fs::recursive_directory_iterator(outer)) written.push_back(fs::relative(item.path(), outer));
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"dest", "dest/.._x", "dest/a_b"}));
  EXPECT_NE(dialogs->asked.at(0).text.find("../x: written as \".._x\""), std::string::npos) << dialogs->asked[0].text;
}

TEST_F(FilesExtractionTest, DraggedNodesAreCopiesInAPrivateFolderThatGoesWithItsOwner) {
  const auto disk = Open(image_, false);
  std::string folder;
  {
    ui::DragCache cache;
    std::unique_ptr<QMimeData> data(
        ui::DragDataFor(cache, disk->source, disk->tree, {disk->Node("DOCS"), disk->Node("ONE.TXT")}, false));
    ASSERT_NE(data, nullptr);
    folder = cache.Folder();
    struct stat facts {};
    ASSERT_EQ(::stat(folder.c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 07777, 0700u);

    const QList<QUrl> urls = data->urls();
    ASSERT_EQ(urls.size(), 2);
    const fs::path dragFolder = fs::path(urls[0].toLocalFile().toStdString()).parent_path();
    EXPECT_EQ(dragFolder.parent_path(), fs::path(folder));
    EXPECT_EQ(urls[0].toLocalFile().toStdString(), (dragFolder / "DOCS").string());
    EXPECT_EQ(urls[1].toLocalFile().toStdString(), (dragFolder / "ONE.TXT").string());
    EXPECT_EQ(Tree(dragFolder, true), VnkTree(image_, {"DOCS", "ONE.TXT"}));

    // A second drag of the same file gets copies of its own.
    std::unique_ptr<QMimeData> again(ui::DragDataFor(cache, disk->source, disk->tree, {disk->Node("ONE.TXT")}, false));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(test::ReadBytes(again->urls().at(0).toLocalFile().toStdString()), Bytes{'x'});
  }
  EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace vornak
