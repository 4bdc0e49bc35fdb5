#pragma once

// Helpers of the window tests: a drive layer, a desktop and a runner of modal
// showings that answer from a script, a fixture that starts the main window
// and the windows it opens on them the way the program does, and the user's
// ways to a menu command and the texts of controls.

#include <QAction>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QThread>
#include <QApplication>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "ui/description_editor.h"
#include "ui/about_box.h"
#include "ui/help_window.h"
#include "core/dialogs.h"
#include "drives/drive_services.h"
#include "drives/drive_table.h"
#include "files/files.h"
#include "tests/support/scripted_dialogs.h"
#include "ui/controls.h"
#include "ui/desktop.h"
#include "ui/progress_dialog.h"
#include "ui/window.h"

#include <gtest/gtest.h>

// GoogleTest prints Qt's strings and geometry as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QSize& size, std::ostream* out) { *out << size.width() << " x " << size.height(); }
inline void PrintTo(const QPoint& point, std::ostream* out) { *out << "(" << point.x() << ", " << point.y() << ")"; }
inline void PrintTo(const QRect& rect, std::ostream* out) {
  *out << "(" << rect.x() << ", " << rect.y() << ") " << rect.width() << " x " << rect.height();
}

namespace vornak::test {

// Drives answering from what the test put in.
class FakeDrives final : public drives::DriveServices {
 public:
  uint32_t mask = 0b11;
  // Answers to DiskCapacity, first to last; the last one is repeated.
  std::deque<int64_t> capacities{1'457'664};
  std::vector<drives::DriveLetter> capacityQueries;  // the drives asked about
  std::optional<std::vector<fat::DiskEntry>> entries[2];
  std::vector<drives::DriveLetter> listed;           // the drives listed
  int standardKb[2] = {1440, 1440};  // A:, B:
  std::vector<drives::FormatRequest> formats;
  // The format: how many progress steps a full format reports, what it
  // answers, and something to do at each step.
  int formatSteps = 4;
  Status formatResult = Ok();
  std::function<void(int step)> onFormatStep;

  uint32_t LogicalDriveMask() override { return mask; }
  int64_t DiskCapacity(drives::DriveLetter letter) override;
  std::optional<std::vector<fat::DiskEntry>> ListRootDirectory(drives::DriveLetter letter) override;
  int StandardCapacityKb(drives::DriveLetter letter) override { return standardKb[drives::IndexOf(letter)]; }
  Status Format(const drives::FormatRequest& request,
                const std::function<bool(int done, int total)>& progress) override;
};

class FakeDesktop final : public ui::Desktop {
 public:
  QSize screen{1024, 768};
  int beeps = 0;
  QSize ScreenSize() override { return screen; }
  void Beep() override { ++beeps; }
};

// Runs modal showings from a script: each showing records the dialog's name
// and runs the next scripted action, which returns the dialog's result. A
// showing nobody scripted returns QDialog::Rejected and is counted.
class ScriptedModals final : public ui::ModalRunner {
 public:
  using Action = std::function<int(QDialog& dialog)>;
  ScriptedModals() { ui::SetModalRunner(this); }
  ~ScriptedModals() override { ui::SetModalRunner(nullptr); }

  void Then(Action action) { actions_.push_back(std::move(action)); }
  int RunModal(QDialog& dialog) override;

  std::vector<QString> shown;
  int unscripted = 0;

 private:
  std::deque<Action> actions_;
};

// The program's windows on fakes; CreateWindows creates them again.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { CreateWindows(); }
  void TearDown() override;
  void CreateWindows(files::FileSystem& files = files::RealFileSystem());
  // Shows the main window and makes it the active one.
  void ShowMainWindow();
  // The drives the window's transfers run on: none unless a test gives some.
  virtual drives::DriveTable& TransferDrives() { return noDrives_; }

  test::ScriptedDialogs dialogs;
  FakeDrives drives;
  FakeDesktop desktop;
  ScriptedModals modals;
  std::unique_ptr<MainWindow> window;
  // The windows by name, as the main window made them.
  MainWindow* mainWindow = nullptr;
  AboutBox* aboutBox = nullptr;
  HelpWindow* helpWindow = nullptr;
  ProgressDialog* progressDialog = nullptr;
  DescriptionEditor* descriptionEditor = nullptr;

 private:
  drives::DriveTable noDrives_;
};

// A drive in front of another that runs `onRead` before each read, on the
// thread the read comes on, and notes whether any came on the windows' thread.
class HookedDrive final : public drives::Drive {
 public:
  HookedDrive(std::unique_ptr<drives::Drive> inner, std::function<void(uint32_t first)> onRead)
      : inner_(std::move(inner)), onRead_(std::move(onRead)) {}

  const std::string& Path() const override { return inner_->Path(); }
  drives::DriveKind Kind() const override { return inner_->Kind(); }
  drives::Medium Inspect() override { return inner_->Inspect(); }
  void Close() override { inner_->Close(); }
  drives::SectorStatus Reset() override { return inner_->Reset(); }
  Status PrepareForFormat(uint64_t bytes) override { return inner_->PrepareForFormat(bytes); }

  bool readOnGuiThread = false;

 protected:
  drives::SectorStatus DoRead(uint32_t first, uint32_t count, std::span<uint8_t> into) override {
    readOnGuiThread = readOnGuiThread || QThread::currentThread() == qApp->thread();
    onRead_(first);
    return inner_->Read(first, count, into);
  }
  drives::SectorStatus DoWrite(uint32_t first, uint32_t count, std::span<const uint8_t> from) override {
    return inner_->Write(first, count, from);
  }

 private:
  std::unique_ptr<drives::Drive> inner_;
  std::function<void(uint32_t first)> onRead_;
};

// Chooses a menu item as the user would: nothing happens when it or a menu
// above it is disabled or hidden.
// A save or a restore that it starts has ended when it returns.
void Choose(QAction* item);
// Returns once the window's running save or restore, if any, has ended: its
// messages shown, the progress dialog closed and the window unlocked.
void WaitForTransfer(MainWindow& window);
// Runs `act` in the application's event loop: true when it ends the loop, as
// the program's end does; false when the loop had to be stopped after a while.
bool EndsTheProgram(const std::function<void()>& act);
// The box's text as lines: "a\nb" and "a\nb\n" are both the lines "a" and "b".
QStringList LinesOf(const QPlainTextEdit& box);
// The texts of a radio group's buttons, in the order of their ids.
QStringList ButtonTexts(ui::RadioGroup& group);

// An image file of a 360 KB disk whose root directory holds `entries`, with
// `description` at its end unless it is empty.
void WriteImage(const std::string& path, const std::vector<std::vector<uint8_t>>& entries,
                const std::string& description = "");

// Lets Qt handle the events that are waiting.
void ProcessEvents();

}  // namespace vornak::test
