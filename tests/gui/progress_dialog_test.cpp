// The progress dialog: its make-up, Cancel, and the close it refuses while a
// transfer runs.

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "description/forms/description_editor.h"
#include "help/about_box.h"
#include "platform/forms/qt_dialogs.h"
#include "tests/gui/gui_fixtures.h"
#include "transfer/forms/progress_dialog.h"
#include "transfer/transfer_flags.h"

namespace vornak {
namespace {

class ProgressDialogTest : public test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    CancelRequested = false;
    TransferFinished = false;
  }
  void TearDown() override {
    CancelRequested = false;
    TransferFinished = false;
    WindowTest::TearDown();
  }
};

TEST_F(ProgressDialogTest, IsASmallStayOnTopDialogWithBarLabelAndCancel) {
  EXPECT_FALSE(Form3->isVisible());
  EXPECT_EQ(Form3->Caption(), "Saving Image of DRIVE A: to File.");
  EXPECT_TRUE(Form3->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(Form3->windowFlags() & Qt::WindowMaximizeButtonHint);
  Form3->Show();
  test::ProcessEvents();
  EXPECT_EQ(Form3->Client()->size(), QSize(389, 118));
  EXPECT_EQ(Form3->Label1->Caption(), "0%");
  EXPECT_EQ(Form3->Label1->pos(), QPoint(344, 40));
  EXPECT_EQ(Form3->ProgressBar1->geometry(), QRect(16, 40, 313, 17));
  EXPECT_EQ(Form3->ProgressBar1->Min(), 0);
  EXPECT_EQ(Form3->ProgressBar1->Max(), 100);
  EXPECT_EQ(Form3->BtnCancel->geometry(), QRect(144, 80, 73, 25));
  EXPECT_EQ(Form3->BtnCancel->Caption(), "Cancel");
}

// A box asked for while the dialog is on screen belongs to it and stays on top
// with it, even when the main window kept the focus.
TEST_F(ProgressDialogTest, ABoxAskedMeanwhileIsOwnedByItAndStaysOnTop) {
  ShowMainWindow();
  Form3->Show();
  QApplication::setActiveWindow(Form1);
  test::ProcessEvents();
  forms::QtDialogs boxes;
  QWidget* owner = nullptr;
  bool onTop = false;
  QTimer::singleShot(0, [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (box == nullptr) return;
    owner = box->parentWidget();
    onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    box->close();
  });
  boxes.Ask({platform::DialogKind::Warning, "", "Disk is write protected.",
             {platform::Button::Retry, platform::Button::Cancel}});
  EXPECT_EQ(owner, Form3);
  EXPECT_TRUE(onTop);
}

TEST_F(ProgressDialogTest, DialogsWithAFixedBorderKeepTheirSize) {
  for (forms::TForm* dialog : std::initializer_list<forms::TForm*>{Form3, FrmDescript, AboutBox}) {
    SCOPED_TRACE(dialog->objectName().toStdString());
    dialog->show();
    test::ProcessEvents();
    const QSize size = dialog->size();
    dialog->resize(size + QSize(120, 80));
    test::ProcessEvents();
    EXPECT_EQ(dialog->size(), size);
    EXPECT_EQ(dialog->minimumSize(), size);
    EXPECT_EQ(dialog->maximumSize(), size);
    dialog->hide();
  }
}

TEST_F(ProgressDialogTest, CancelOnlyRaisesTheRequest) {
  Form3->Show();
  Form3->BtnCancel->click();
  Form3->BtnCancel->click();
  EXPECT_TRUE(CancelRequested);
  EXPECT_FALSE(TransferFinished);
  EXPECT_TRUE(Form3->isVisible());
}

TEST_F(ProgressDialogTest, EveryCloseIsRefusedUntilTheTransferHasFinished) {
  Form3->Show();
  Form3->close();  // the title bar's close box
  Form3->Close();  // the launcher's close call
  EXPECT_TRUE(Form3->isVisible());
  EXPECT_FALSE(CancelRequested);

  TransferFinished = true;
  Form3->Close();
  EXPECT_FALSE(Form3->isVisible());
  // Closing the hidden dialog again changes nothing.
  Form3->Close();
  EXPECT_FALSE(Form3->isVisible());
}

}  // namespace
}  // namespace vornak
