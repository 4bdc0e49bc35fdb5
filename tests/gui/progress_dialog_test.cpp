// The progress dialog: its make-up, Cancel, and the close it refuses while a
// transfer runs.

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "ui/description_editor.h"
#include "ui/about_box.h"
#include "tests/gui/gui_fixtures.h"
#include "ui/progress_dialog.h"
#include "ui/qt_dialogs.h"

namespace vornak {
namespace {

// The fixture supplies the windows under test, so these tests add no set-up of their own.
class ProgressDialogTest : public test::WindowTest {};

TEST_F(ProgressDialogTest, IsASmallStayOnTopDialogWithBarLabelAndCancel) {
  // Before any drive or action is chosen, the dialog is hidden and its title names saving from
  // drive A:.
  EXPECT_FALSE(progressDialog->isVisible());
  EXPECT_EQ(progressDialog->windowTitle(), "Saving Image of DRIVE A: to File.");
  EXPECT_TRUE(progressDialog->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(progressDialog->windowFlags() & Qt::WindowMaximizeButtonHint);
  progressDialog->show();
  test::ProcessEvents();
  // The sizes and positions are read only after showing and processing events, because the layout
  // is settled only then.
  EXPECT_EQ(progressDialog->size(), QSize(389, 118));
  EXPECT_EQ(progressDialog->percentLabel->text(), "0%");
  EXPECT_EQ(progressDialog->percentLabel->pos(), QPoint(344, 40));
  EXPECT_EQ(progressDialog->progressBar->geometry(), QRect(16, 40, 313, 17));
  EXPECT_EQ(progressDialog->progressBar->minimum(), 0);
  EXPECT_EQ(progressDialog->progressBar->maximum(), 100);
  EXPECT_EQ(progressDialog->cancelButton->geometry(), QRect(144, 80, 73, 25));
  EXPECT_EQ(progressDialog->cancelButton->text(), "Cancel");
}

// A box asked for while the dialog is on screen belongs to it and stays on top
// with it, even when the main window kept the focus.
TEST_F(ProgressDialogTest, ABoxAskedMeanwhileIsOwnedByItAndStaysOnTop) {
  ShowMainWindow();
  progressDialog->show();
  // Activating the main window shows that the box's owner follows the dialog being on screen, not
  // which window is active.
  QApplication::setActiveWindow(mainWindow);
  test::ProcessEvents();
  ui::QtDialogs boxes;
  QWidget* owner = nullptr;
  bool onTop = false;
  // The zero-delay timer fires inside the modal loop that Ask starts. The box is then the active
  // modal widget: the lambda records its parent and its stay-on-top flag, then closes it so Ask
  // can return. If no box is up, nothing is recorded and both expectations fail.
  QTimer::singleShot(0, [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (box == nullptr) return;
    owner = box->parentWidget();
    onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    box->close();
  });
  boxes.Ask({core::DialogKind::Warning, "", "Disk is write protected.",
             {core::Button::Retry, core::Button::Cancel}});
  EXPECT_EQ(owner, progressDialog);
  EXPECT_TRUE(onTop);
}

TEST_F(ProgressDialogTest, DialogsWithAFixedBorderKeepTheirSize) {
  // Each dialog is grown by 120 by 80 pixels. A fixed border means the minimum and maximum both
  // equal the shown size, so the resize has no effect.
  for (QWidget* dialog : std::initializer_list<QWidget*>{progressDialog, descriptionEditor, aboutBox}) {
    SCOPED_TRACE(dialog->objectName().toStdString());
    dialog->show();
    test::ProcessEvents();
    const QSize size = dialog->size();
    dialog->resize(size + QSize(120, 80));
    test::ProcessEvents();
    EXPECT_EQ(dialog->size(), size);
    EXPECT_EQ(dialog->minimumSize(), size);
    EXPECT_EQ(dialog->maximumSize(), size);
    // Hiding each dialog before the next one keeps the checks apart.
    dialog->hide();
  }
}

TEST_F(ProgressDialogTest, CancelOnlyRaisesTheRequest) {
  progressDialog->show();
  // A second click changes nothing more: the flag stays raised. The dialog neither counts as
  // finished nor closes, since a close waits for the end of the transfer.
  progressDialog->cancelButton->click();
  progressDialog->cancelButton->click();
  EXPECT_TRUE(progressDialog->stopFlag.Raised());
  EXPECT_FALSE(progressDialog->transferFinished);
  EXPECT_TRUE(progressDialog->isVisible());
}

TEST_F(ProgressDialogTest, EveryCloseIsRefusedUntilTheTransferHasFinished) {
  progressDialog->show();
  progressDialog->close();  // the title bar's close box
  // Escape and reject() go the same way as the close box: all three are refused, and none raises
  // the stop flag, so a refused close is never taken for Cancel.
  QTest::keyClick(progressDialog, Qt::Key_Escape);
  progressDialog->reject();
  EXPECT_TRUE(progressDialog->isVisible());
  EXPECT_FALSE(progressDialog->stopFlag.Raised());

  // Once the transfer is marked finished, the same close() that was refused above hides the
  // dialog.
  progressDialog->transferFinished = true;
  progressDialog->close();
  EXPECT_FALSE(progressDialog->isVisible());
  // Closing the hidden dialog again changes nothing.
  progressDialog->close();
  EXPECT_FALSE(progressDialog->isVisible());
}

}  // namespace
}  // namespace vornak
