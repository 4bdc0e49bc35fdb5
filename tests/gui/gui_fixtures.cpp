#include "tests/gui/gui_fixtures.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <algorithm>

#include "app/startup.h"
#include "image/image_format.h"
#include "listing/image_listing.h"
#include "tests/support/fixtures.h"

namespace vornak::test {

int64_t FakeDrives::DiskCapacity(platform::DriveLetter letter) {
  capacityQueries.push_back(letter);
  const int64_t answer = capacities.front();
  if (capacities.size() > 1) capacities.pop_front();
  return answer;
}

std::optional<std::vector<platform::DiskEntry>> FakeDrives::ListRootDirectory(platform::DriveLetter letter) {
  listed.push_back(letter);
  return entries[platform::IndexOf(letter)];
}

Status FakeDrives::Format(const platform::FormatRequest& request,
                          const std::function<bool(int done, int total)>& progress) {
  formats.push_back(request);
  if (!request.quick) {
    for (int step = 1; step <= formatSteps; ++step) {
      if (onFormatStep) onFormatStep(step);
      if (!progress(step, formatSteps)) return Failure{"The format was cancelled."};
    }
  }
  return formatResult;
}

int ScriptedModals::RunModal(forms::Form& form) {
  shown.push_back(form.objectName());
  if (actions_.empty()) {
    ++unscripted;
    return forms::kModalCancel;
  }
  Action action = std::move(actions_.front());
  actions_.pop_front();
  return action(form);
}

void WindowTest::CreateWindows(platform::FileSystem& files) {
  application.reset();
  application = std::make_unique<forms::Application>(dialogs);
  vornak::CreateWindows(*application, {dialogs, drives, desktop, files, TransferDrives()}, windows);
}

void WindowTest::TearDown() {
  application.reset();
  // A test that ended the program leaves Qt told to quit, which would end
  // every modal loop of the tests after it at once; a run of the
  // application's loop that ends by itself clears that.
  QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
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

void ProcessEvents() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

}  // namespace vornak::test
