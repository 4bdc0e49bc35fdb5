/*
 * Implements the window tests' helpers. A fake drive layer answers from values the test queued and
 * records every request it gets. A modal runner answers each dialog showing from a script. The
 * fixture builds the main window and the windows it opens on these fakes, and its teardown clears
 * any pending quit left in Qt. Choose picks a menu item as a user would and then waits on
 * WaitForTransfer, which waits for the main window's transferFinished signal. EndsTheProgram runs
 * code inside the event loop under a watchdog, and the last helpers read lines and button texts
 * out of controls.
 */
#include "tests/gui/gui_fixtures.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>
#include <algorithm>

#include "app/startup.h"
#include "image/image_format.h"
#include "listing/image_listing.h"
#include "tests/support/fixtures.h"
#include "ui/printer.h"

namespace vornak::test {

// Each call records the letter and answers with the front capacity. The front is popped only while
// more than one value remains, so the last value answers every later call: with {100, 200} the
// answers are 100, 200, 200, 200.
int64_t FakeDrives::DiskCapacity(drives::DriveLetter letter) {
  capacityQueries.push_back(letter);
  const int64_t answer = capacities.front();
  if (capacities.size() > 1) capacities.pop_front();
  return answer;
}

std::optional<std::vector<fat::DiskEntry>> FakeDrives::ListRootDirectory(drives::DriveLetter letter) {
  listed.push_back(letter);
  // Records the letter, then answers with whatever is stored in entries at the drive's index.
  return entries[drives::IndexOf(letter)];
}

Status FakeDrives::Format(const drives::FormatRequest& request,
                          const std::function<bool(int done, int total)>& progress) {
  formats.push_back(request);
  // A quick format reports no progress. A full one reports steps 1 to formatSteps, running
  // onFormatStep before each report, and stops with a cancel failure as soon as progress returns
  // false.
  if (!request.quick) {
    for (int step = 1; step <= formatSteps; ++step) {
      if (onFormatStep) onFormatStep(step);
      if (!progress(step, formatSteps)) return Failure{"The format was cancelled."};
    }
  }
  return formatResult;
}

int ScriptedModals::RunModal(QDialog& dialog) {
  shown.push_back(dialog.objectName());
  // A showing starts without a result, as QDialog::exec starts.
  dialog.setResult(0);
  if (actions_.empty()) {
    ++unscripted;
    return QDialog::Rejected;
  }
  Action action = std::move(actions_.front());
  actions_.pop_front();
  return action(dialog);
}

void WindowTest::CreateWindows(files::FileSystem& files) {
  // The old window is destroyed before SetUpApplication runs and the new window is built, so two
  // main windows never exist at once.
  window.reset();
  SetUpApplication();
  window = std::make_unique<MainWindow>(
      MainWindow::Services{dialogs, drives, desktop, files, ui::SystemPrinter(), TransferDrives()});
  mainWindow = window.get();
  const Windows& others = window->OtherWindows();
  aboutBox = others.aboutBox;
  helpWindow = others.helpWindow;
  progressDialog = others.progressDialog;
  descriptionEditor = others.descriptionEditor;
}

void WindowTest::TearDown() {
  window.reset();
  // A test that ended the program leaves Qt told to quit, which would end
  // every modal loop of the tests after it at once; a run of the
  // application's loop that ends by itself clears that.
  QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
  // Any question or modal showing that the test did not script fails the test here, after the
  // window is gone.
  EXPECT_EQ(dialogs.unscripted, 0) << "questions nobody expected";
  EXPECT_EQ(modals.unscripted, 0) << "modal windows nobody expected";
}

void WindowTest::ShowMainWindow() {
  mainWindow->show();
  mainWindow->activateWindow();
  QApplication::setActiveWindow(mainWindow);
  ProcessEvents();
}

void WriteImage(const std::string& path, const std::vector<std::vector<uint8_t>>& entries,
                const std::string& description) {
  const DiskFormat& format = kDiskFormats[3];
  const RootDirectoryRegion root = *StandardRootDirectory(format.FormatCode);
  const Bytes disk = DiskWithRootEntries(format.SectorCount, root.offset, entries);
  std::optional<ByteBuffer> sectors = ByteBuffer::Allocate(disk.size());
  ASSERT_TRUE(sectors.has_value());
  std::copy(disk.begin(), disk.end(), sectors->data());
  ImageHeader header = format.Header();
  Status written = WriteImageFile(path, header, *sectors, &description);
  ASSERT_TRUE(written.ok()) << written.message();
}

void Choose(QAction* item) {
  // Walks from the item up through each menu that holds it. It returns without triggering when any
  // action on the way is disabled or hidden, and it stops when a holder is no longer a QMenu.
  for (QAction* at = item; at != nullptr;) {
    if (!at->isEnabled() || !at->isVisible()) return;
    QMenu* menu = nullptr;
    for (QObject* holder : at->associatedObjects()) {
      // The first QMenu among the action's holders is taken as its menu. A menu bar holding the
      // action is not followed, which ends the walk.
      if ((menu = qobject_cast<QMenu*>(holder)) != nullptr) break;
    }
    at = menu != nullptr ? menu->menuAction() : nullptr;
  }
  item->trigger();
  // A save or a restore it started has ended, as the user would see it.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (auto* main = qobject_cast<MainWindow*>(window)) WaitForTransfer(*main);
  }
}

void WaitForTransfer(MainWindow& window) {
  // Returns at once when no transfer runs; otherwise the spy would wait for a signal that never
  // comes.
  if (!window.TransferRunning()) return;
  QSignalSpy ended(&window, &MainWindow::transferFinished);
  // The wait runs the event loop for up to 120 seconds, so the transfer's queued messages and the
  // progress dialog get handled.
  EXPECT_TRUE(ended.wait(120'000)) << "the transfer did not end";
}

bool EndsTheProgram(const std::function<void()>& act) {
  bool stopped = false;
  QTimer watchdog;
  watchdog.setSingleShot(true);
  // After 5 seconds the watchdog marks the run as stopped and ends the loop with 1. If act ends
  // the loop first, stopped stays false and the result is true.
  QObject::connect(&watchdog, &QTimer::timeout, [&stopped] {
    stopped = true;
    QCoreApplication::exit(1);
  });
  watchdog.start(5000);
  // act is queued so that it runs inside the loop that exec starts, not before it.
  QTimer::singleShot(0, act);
  QCoreApplication::exec();
  return !stopped;
}

QStringList LinesOf(const QPlainTextEdit& box) {
  const QString text = box.toPlainText();
  // An empty text counts as no lines, not as one empty line.
  if (text.isEmpty()) return {};
  QStringList lines = text.split('\n');
  // Only one final newline is dropped, so "a\n\n" gives the line a followed by one empty line.
  if (text.endsWith('\n')) lines.removeLast();
  return lines;
}

QStringList ButtonTexts(ui::RadioGroup& group) {
  QStringList texts;
  // Ids are read upward from 0 until the first missing one, so a gap in the ids ends the list
  // there.
  for (int id = 0; group.Buttons()->button(id) != nullptr; ++id) texts << group.Buttons()->button(id)->text();
  return texts;
}

void ProcessEvents() {
  // Posted events are sent first, and then processEvents handles whatever else is waiting.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

}  // namespace vornak::test
