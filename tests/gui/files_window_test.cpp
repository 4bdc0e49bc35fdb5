// The files window: its tree against vnk ls -R --deleted on a disk made by
// mtools, showing and sorting, the read off the GUI thread and its stop, the
// messages of disks that cannot be read, the keys, the ways to open it, and
// the nodes its requests carry.

#include "ui/files_window.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "app/startup.h"
#include "app/texts.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/fault_injecting_drive.h"
#include "tests/support/fixtures.h"

namespace vornak {
namespace {

using disk::FileNode;

class FilesWindowTest : public test::WindowTest {
 protected:
  void SetUp() override {
    if (test::ToolPath("mmd").empty()) GTEST_SKIP() << "mtools is not installed";
    WindowTest::SetUp();
    test::MakeRichDisk(image, 1440);
    const test::CommandResult imported = test::Vnk({"import", image, vnkImage, "--description", "Büro 1991"});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    ShowMainWindow();
  }
  drives::DriveTable& TransferDrives() override { return table_; }

  // A's disk: the image's sectors behind a fault-injecting drive, each read
  // counted after a wait of waitMs.
  test::HookedDrive& InstallDrive(std::vector<test::Fault> faults = {}) {
    auto faulty = test::MakeFaultInjectingDrive(drives::MakeImageFileDrive(image));
    for (const test::Fault& fault : faults) faulty->AddFault(fault);
    faulty_ = faulty.get();
    auto hooked = std::make_unique<test::HookedDrive>(std::move(faulty), [this](uint32_t) {
      std::this_thread::sleep_for(std::chrono::milliseconds(waitMs.load()));
      ++reads;
    });
    test::HookedDrive& drive = *hooked;
    table_.Install(drives::DriveLetter::A, std::move(hooked));
    return drive;
  }

  // Waits until `files` shows its tree or why it has none.
  static void WaitForTree(FilesWindow& files) {
    if (!files.Reading()) return;
    QSignalSpy ended(&files, &FilesWindow::readingEnded);
    ASSERT_TRUE(ended.wait(60'000)) << "the disk was not read";
  }
  FilesWindow* OpenImage(const std::string& path) {
    FilesWindow* files = mainWindow->ShowFilesOfImage(path);
    if (files != nullptr) WaitForTree(*files);
    return files;
  }
  std::vector<FilesWindow*> FilesWindows() const {
    std::vector<FilesWindow*> open;
    for (FilesWindow* files : mainWindow->findChildren<FilesWindow*>()) {
      if (files->isVisible()) open.push_back(files);
    }
    return open;
  }
  // Every row beneath `parent` in `model`, depth first, as the node it shows.
  static std::vector<QModelIndex> Rows(const QAbstractItemModel& model, const QModelIndex& parent = {}) {
    std::vector<QModelIndex> rows;
    for (int row = 0; row < model.rowCount(parent); ++row) {
      const QModelIndex index = model.index(row, 0, parent);
      rows.push_back(index);
      const std::vector<QModelIndex> below = Rows(model, index);
      rows.insert(rows.end(), below.begin(), below.end());
    }
    return rows;
  }
  static int NodeOf(const FilesWindow& files, const QModelIndex& shown) {
    return FilesModel::NodeOf(files.Filter()->mapToSource(shown));
  }

  test::TempDir dir;
  const std::string image = dir.File("disk.img");  // raw
  const std::string vnkImage = dir.File("disk.vnk");
  std::atomic<int> waitMs{0};
  std::atomic<int> reads{0};

  test::FaultInjectingDrive* faulty_ = nullptr;  // behind A:, once installed

 private:
  drives::DriveTable table_;
};

// Every entry, with its path, size and deleted state, as vnk lists it; the
// deleted ones greyed and the one that cannot come back marked and explained.
TEST_F(FilesWindowTest, ShowsWhatLsListsWithDeletedFilesGreyedAndTheLostOneMarked) {
  FilesWindow* files = OpenImage(image);
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(files->windowTitle(), "Files in disk.img");
  EXPECT_TRUE(files->headerLabel->text().startsWith("Volume label: FILES")) << files->headerLabel->text().toStdString();
  EXPECT_EQ(files->Failure(), "");

  const FilesModel& model = *files->Model();
  std::set<std::string> entries;
  std::map<std::string, QModelIndex> byPath;
  for (const QModelIndex& index : Rows(model)) {
    std::string path = index.data(FilesModel::kSortRole).toString().toStdString();
    for (QModelIndex above = index.parent(); above.isValid(); above = above.parent()) {
      path = above.data(FilesModel::kSortRole).toString().toStdString() + "/" + path;
    }
    const QString size = model.index(index.row(), FilesModel::kSizeColumn, index.parent()).data().toString();
    const bool greyed = index.data(Qt::ForegroundRole).isValid();
    entries.insert(path + "|" + (size.isEmpty() ? "0" : size.toStdString()) + "|" + (greyed ? "deleted" : ""));
    byPath[path] = index;
  }
  EXPECT_EQ(entries, test::ListedEntries(image));

  struct Case {
    std::string path;
    QString shown;         // the name column's text
    QString tooltipStart;  // the short name
    bool explained;        // a reason follows on the tooltip
  };
  const Case cases[] = {
      {"DOCS/Deep/Deeper/Long name with ée and ß.text", "Long name with ée and ß.text", "LONGNA~1.TEX", false},
      {"Ünïcødé folder/Çà.txt", "Çà.txt", "ÇÀ", false},
      {"?ELME.BIN", "?ELME.BIN", "?ELME.BIN", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_EQ(byPath.count(c.path), 1u);
    const QModelIndex index = byPath[c.path];
    EXPECT_EQ(index.data().toString(), c.shown);
    const QStringList tooltip = index.data(Qt::ToolTipRole).toString().split('\n');
    EXPECT_TRUE(tooltip.front().startsWith(c.tooltipStart)) << tooltip.front().toStdString();
    EXPECT_EQ(tooltip.size() > 1, c.explained);
  }
  EXPECT_TRUE(byPath["?ELME.BIN"].data(Qt::ForegroundRole).isValid());
  EXPECT_FALSE(byPath["zero"].data(Qt::ForegroundRole).isValid());
  files->close();

  // A deleted file whose clusters another file has taken is marked lost, with why.
  const std::string lost = dir.File("lost.img");
  test::MakeDiskWithALostFile(lost);
  files = OpenImage(lost);
  ASSERT_NE(files, nullptr);
  files->showDeletedBox->click();
  const QModelIndex gone = files->Filter()->index(files->Filter()->rowCount() - 1, 0);
  EXPECT_EQ(gone.data().toString(), "?ONE.BIN (lost)");
  EXPECT_TRUE(gone.data(Qt::ForegroundRole).isValid());
  const QStringList tooltip = gone.data(Qt::ToolTipRole).toString().split('\n');
  ASSERT_EQ(tooltip.size(), 2);
  EXPECT_EQ(tooltip[0], "?ONE.BIN");
  EXPECT_EQ(tooltip[1].toStdString(), files->Tree().nodes[NodeOf(*files, gone)].problem);
}

TEST_F(FilesWindowTest, ShowDeletedFilesTogglesTheirRows) {
  FilesWindow* files = OpenImage(image);
  ASSERT_NE(files, nullptr);
  auto deletedShown = [&] {
    int deleted = 0;
    for (const QModelIndex& row : Rows(*files->Filter()))
      deleted += files->Tree().nodes[NodeOf(*files, row)].entry.deleted;
    return deleted;
  };
  EXPECT_FALSE(files->showDeletedBox->isChecked());
  EXPECT_EQ(deletedShown(), 0);
  files->showDeletedBox->click();
  EXPECT_EQ(deletedShown(), 1);  // DELME.BIN
  files->showDeletedBox->click();
  EXPECT_EQ(deletedShown(), 0);
}

// Folders first whichever way; files by size as numbers and by the time of
// their last change.
TEST_F(FilesWindowTest, SortsBySizeAndByTimeWithFoldersFirst) {
  // Sizes whose digits sort otherwise than their numbers.
  const std::string sorted = dir.File("sorted.img");
  test::MakeFatDisk(sorted, 360);
  test::Mtools("mmd", {"-i", sorted, "::a", "::B"});
  test::PutDatedFile(sorted, "::nine", test::Bytes(9, 1), test::LocalTime(2001, 1, 1, 0, 0, 0));
  test::PutDatedFile(sorted, "::ten", test::Bytes(10, 1), test::LocalTime(1999, 1, 1, 0, 0, 0));
  test::PutDatedFile(sorted, "::hundred", test::Bytes(100, 1), test::LocalTime(2005, 1, 1, 0, 0, 0));
  test::PutDatedFile(sorted, "::two", test::Bytes(2, 1), test::LocalTime(1990, 1, 1, 0, 0, 0));
  FilesWindow* files = OpenImage(sorted);
  ASSERT_NE(files, nullptr);
  struct Case {
    int column;
    Qt::SortOrder order;
    QStringList files;
  };
  const Case cases[] = {
      {FilesModel::kSizeColumn, Qt::AscendingOrder, {"two", "nine", "ten", "hundred"}},
      {FilesModel::kSizeColumn, Qt::DescendingOrder, {"hundred", "ten", "nine", "two"}},
      {FilesModel::kModifiedColumn, Qt::AscendingOrder, {"two", "ten", "nine", "hundred"}},
      {FilesModel::kModifiedColumn, Qt::DescendingOrder, {"hundred", "nine", "ten", "two"}},
      {FilesModel::kNameColumn, Qt::AscendingOrder, {"hundred", "nine", "ten", "two"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "column " << c.column << " order " << c.order);
    files->filesTree->header()->setSortIndicator(c.column, c.order);
    const QAbstractItemModel& shown = *files->Filter();
    QStringList folders;
    QStringList names;
    for (int row = 0; row < shown.rowCount(); ++row)
      (row < 2 ? folders : names) << shown.index(row, 0).data().toString();
    folders.sort(Qt::CaseInsensitive);
    EXPECT_EQ(folders, (QStringList{"a", "B"}));
    EXPECT_EQ(names, c.files);
  }
}

// The window comes up at once and reads the disk on a thread of its own: a
// slow drive is still being read when the constructor has returned, and
// closing the window then stops the read within a sector or so.
TEST_F(FilesWindowTest, ReadsADriveOffTheGuiThreadAndStopsWhenClosed) {
  test::HookedDrive& drive = InstallDrive({{test::Operation::Read, 40, drives::DiskError::ReadFault, false}});
  // A whole read first: the sector that fails is named and the rest is shown.
  FilesWindow* files = mainWindow->ShowFilesOnDisk(drives::DriveLetter::A);
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(files->windowTitle(), "Files on Disk in A:");
  EXPECT_FALSE(files->propertiesButton->isVisible());
  WaitForTree(*files);
  EXPECT_EQ(files->SourceDisk().unreadable, std::vector<uint32_t>{40});
  EXPECT_TRUE(files->headerLabel->text().contains("1 sector could not be read; the files on it are marked."))
      << files->headerLabel->text().toStdString();
  EXPECT_EQ(files->SourceDisk().bytes.size(), 1'474'560u);
  // Sector 40 lies in the long-named file, which is marked with why.
  const FilesModel& model = *files->Model();
  int damaged = 0;
  for (const QModelIndex& index : Rows(model)) {
    const FileNode& node = files->Tree().nodes[FilesModel::NodeOf(index)];
    if (node.problem.empty()) continue;
    ++damaged;
    EXPECT_EQ(node.entry.name, "Long name with ée and ß.text");
    EXPECT_TRUE(index.data(Qt::ToolTipRole).toString().endsWith(QString::fromStdString(node.problem)));
  }
  EXPECT_EQ(damaged, 1);
  files->close();

  waitMs = 50;
  reads = 0;
  QElapsedTimer clock;
  clock.start();
  QPointer<FilesWindow> slow = mainWindow->ShowFilesOnDisk(drives::DriveLetter::A);
  ASSERT_FALSE(slow.isNull());
  EXPECT_LT(clock.elapsed(), 1000);
  EXPECT_TRUE(slow->Reading());
  EXPECT_EQ(slow->headerLabel->text(), "Reading...");
  // While it reads, nothing else reaches for the drives.
  test::Choose(mainWindow->fromDiskItem);
  EXPECT_EQ(dialogs.Texts().back(), kFilesWindowReadsTheDrive);
  ASSERT_TRUE(QTest::qWaitFor([&] { return reads >= 3; }, 10'000));

  clock.restart();
  slow->close();
  EXPECT_TRUE(QTest::qWaitFor([&] { return slow.isNull(); }, 5000)) << "the window was not destroyed";
  EXPECT_LT(clock.elapsed(), 2000);
  const int readsAtClose = reads;
  EXPECT_LT(readsAtClose, 29) << "the whole disk was read";  // 2880 sectors, 100 a call
  QTest::qWait(100);
  EXPECT_EQ(reads, readsAtClose);
  EXPECT_FALSE(mainWindow->FilesWindowReadsADrive());
  EXPECT_FALSE(drive.readOnGuiThread);
}

// Whatever cannot be read ends in its message in the window, never in a hang.
TEST_F(FilesWindowTest, ADiskThatCannotBeReadShowsWhy) {
  test::WriteBytes(dir.File("short.img"), test::Bytes(100, 0xF6));
  test::WriteBytes(dir.File("noise.img"), test::RandomBytes(1'474'560, 9));
  InstallDrive();
  faulty_->SetEmpty(true);
  struct Case {
    std::string what;
    std::function<FilesWindow*()> open;
  };
  const Case cases[] = {
      {"a missing image", [&] { return mainWindow->ShowFilesOfImage(dir.File("missing.vnk")); }},
      {"a file of 100 bytes", [&] { return mainWindow->ShowFilesOfImage(dir.File("short.img")); }},
      {"a disk of noise", [&] { return mainWindow->ShowFilesOfImage(dir.File("noise.img")); }},
      {"an empty drive", [&] { return mainWindow->ShowFilesOnDisk(drives::DriveLetter::A); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FilesWindow* files = c.open();
    ASSERT_NE(files, nullptr);
    WaitForTree(*files);
    EXPECT_NE(files->Failure(), "");
    EXPECT_EQ(files->headerLabel->text().toStdString(), files->Failure());
    EXPECT_EQ(files->Model(), nullptr);
    EXPECT_FALSE(files->extractAllButton->isEnabled());
    files->close();
  }
  EXPECT_TRUE(FilesWindows().empty());
}

// Enter opens and closes a folder; Escape closes the window.
TEST_F(FilesWindowTest, EnterOpensAFolderAndEscapeClosesTheWindow) {
  QPointer<FilesWindow> files = OpenImage(image);
  ASSERT_FALSE(files.isNull());
  EXPECT_EQ(files->focusWidget(), files->filesTree);
  const QModelIndex docs = files->Filter()->index(0, 0);
  ASSERT_EQ(docs.data().toString(), "DOCS");
  files->filesTree->setCurrentIndex(docs);
  QTest::keyClick(files->filesTree, Qt::Key_Return);
  EXPECT_TRUE(files->filesTree->isExpanded(docs));
  QTest::keyClick(files->filesTree, Qt::Key_Return);
  EXPECT_FALSE(files->filesTree->isExpanded(docs));
  EXPECT_TRUE(files->isVisible());
  QTest::keyClick(files->filesTree, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return files.isNull(); }, 5000));
  EXPECT_TRUE(mainWindow->isVisible());
}

// The Edit menu's items, a double click on an image's listing and the
// command line each open a window of their own above the main window.
TEST_F(FilesWindowTest, EachWayInOpensTheWindowOfItsDisk) {
  InstallDrive();
  mainWindow->fileNameBox->setText(QString::fromStdString(vnkImage));
  mainWindow->OnFileNameBoxKeyUp(Qt::Key_Return);
  struct Case {
    const char* way;
    std::function<void()> open;
    QString title;
  };
  const Case cases[] = {
      {"Files in Image", [&] { test::Choose(mainWindow->filesInImageItem); }, "Files in disk.vnk"},
      {"Files on Disk", [&] { test::Choose(mainWindow->filesOnDiskItem); }, "Files on Disk in A:"},
      {"a double click on the listing", [&] { QTest::mouseDClick(mainWindow->outputArea->viewport(), Qt::LeftButton); },
       "Files in disk.vnk"},
      {"--files",
       [&] {
         const CommandLine command = ParseCommandLine({"--files", vnkImage});
         EXPECT_EQ(command.request, CommandLine::Request::Window) << command.error;
         TakeCommandLine(command, *mainWindow);
       },
       "Files in disk.vnk"},
  };
  std::size_t open = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.way);
    c.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return FilesWindows().size() == open + 1; }, 5000));
    ++open;
    FilesWindow* files = FilesWindows().back();
    WaitForTree(*files);
    EXPECT_EQ(files->windowTitle(), c.title);
    EXPECT_EQ(files->parentWidget(), mainWindow);
    EXPECT_FALSE(files->isModal());
    EXPECT_FALSE(files->Tree().nodes.empty());
    if (c.title == "Files in disk.vnk") {
      EXPECT_EQ(files->headerLabel->text(), "Volume label: FILES    Description: Büro 1991");
    }
  }
  // They close with the main window.
  QPointer<FilesWindow> first = FilesWindows().front();
  window.reset();
  EXPECT_TRUE(first.isNull());
}

// Extract Selected carries the selected nodes, a file inside a selected
// folder left out; Extract All the roots shown; a drag the hook's data.
TEST_F(FilesWindowTest, RequestsCarryTheNodesPicked) {
  FilesWindow* files = OpenImage(image);
  ASSERT_NE(files, nullptr);
  // The window's own requests, without the main window acting on them.
  QObject::disconnect(files, &FilesWindow::extractRequested, nullptr, nullptr);
  QObject::disconnect(files, &FilesWindow::propertiesRequested, nullptr, nullptr);
  files->dragData = nullptr;
  std::vector<std::vector<int>> requests;
  QObject::connect(files, &FilesWindow::extractRequested, [&](std::vector<int> nodes) { requests.push_back(nodes); });
  EXPECT_FALSE(files->extractSelectedButton->isEnabled());

  const QAbstractItemModel& shown = *files->Filter();
  const QModelIndex docs = shown.index(0, 0);
  const QModelIndex inDocs = shown.index(0, 0, docs);
  const QModelIndex lastFile = shown.index(shown.rowCount() - 1, 0);
  QItemSelectionModel& selection = *files->filesTree->selectionModel();
  for (const QModelIndex& index : {docs, inDocs, lastFile}) {
    selection.select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  const std::set<int> picked{NodeOf(*files, docs), NodeOf(*files, lastFile)};
  const int docsNode = NodeOf(*files, docs);
  const QModelIndexList dragged{files->Filter()->mapToSource(docs), files->Filter()->mapToSource(inDocs)};
  ASSERT_TRUE(files->extractSelectedButton->isEnabled());
  files->extractSelectedButton->click();
  files->extractAllButton->click();
  files->showDeletedBox->click();
  files->extractAllButton->click();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(std::set<int>(requests[0].begin(), requests[0].end()), picked);
  std::set<int> roots(files->Tree().roots.begin(), files->Tree().roots.end());
  std::set<int> kept;
  for (int node : files->Tree().roots) {
    if (!files->Tree().nodes[node].entry.deleted) kept.insert(node);
  }
  EXPECT_EQ(std::set<int>(requests[1].begin(), requests[1].end()), kept);
  EXPECT_EQ(std::set<int>(requests[2].begin(), requests[2].end()), roots);

  QSignalSpy properties(files, &FilesWindow::propertiesRequested);
  files->propertiesButton->click();
  EXPECT_EQ(properties.count(), 1);

  // No hook, no drag; with one, its data for the outermost nodes.
  EXPECT_EQ(files->Model()->mimeData(dragged), nullptr);
  std::vector<int> asked;
  files->dragData = [&](const std::vector<int>& nodes) {
    asked = nodes;
    return new QMimeData;
  };
  std::unique_ptr<QMimeData> data(files->Model()->mimeData(dragged));
  EXPECT_NE(data, nullptr);
  EXPECT_EQ(asked, std::vector<int>{docsNode});
}

}  // namespace
}  // namespace vornak

namespace vornak {
namespace {

// From the keyboard alone: the tree has the focus, Alt+A extracts every file
// and folder into the folder chosen, as vnk extract does; a drag of the
// folder DOCS hands out a copy of it; Alt+P shows the image's properties.
TEST_F(FilesWindowTest, TheKeyboardGetsEverythingOutAsVnkExtractDoes) {
  FilesWindow* files = OpenImage(vnkImage);
  ASSERT_NE(files, nullptr);
  QApplication::setActiveWindow(files);
  test::ProcessEvents();
  EXPECT_EQ(QApplication::focusWidget(), files->filesTree);
  // A mnemonic clicks as a mouse would: pressed, then released a moment later.
  const auto pressAlt = [&](Qt::Key key, const std::function<bool()>& done) {
    QTest::keyClick(files->filesTree, key, Qt::AltModifier);
    for (QDeadlineTimer limit(5000); !done() && !limit.hasExpired();) QTest::qWait(10);
  };

  const std::string dest = dir.File("out");
  dialogs.AnswerFile(dest);
  pressAlt(Qt::Key_A, [&] { return !dialogs.asked.empty(); });
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"7 files extracted to " + dest + "."});
  const test::CommandResult vnk = test::Vnk({"extract", vnkImage, dir.File("vnk")});
  ASSERT_EQ(vnk.exitCode, 0) << vnk.err;
  EXPECT_EQ(test::Tree(dest, true), test::Tree(dir.File("vnk"), true));

  const QModelIndex docs = files->Filter()->index(0, 0);
  ASSERT_EQ(docs.data().toString(), "DOCS");
  std::unique_ptr<QMimeData> dragged(files->Model()->mimeData({files->Filter()->mapToSource(docs)}));
  ASSERT_NE(dragged, nullptr);
  ASSERT_EQ(dragged->urls().size(), 1);
  EXPECT_EQ(test::Tree(dragged->urls().front().toLocalFile().toStdString(), true),
            test::Tree(dir.File("vnk") + "/DOCS", true));

  modals.Then([](QDialog& dialog) {
    EXPECT_EQ(dialog.objectName(), "imagePropertiesDialog");
    return int(QDialog::Accepted);
  });
  pressAlt(Qt::Key_P, [&] { return !modals.shown.empty(); });
  EXPECT_EQ(modals.shown, std::vector<QString>{"imagePropertiesDialog"});
}

}  // namespace
}  // namespace vornak
