// The image file name: typing it, completing it, choosing it in the file
// dialogs, and what naming an existing image brings in.

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "app/main_window.h"
#include "ui/description_editor.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/faulty_files.h"
#include "tests/support/fixtures.h"

namespace vornak {
namespace {

using core::FileDialogRequest;
using core::FileDialogType;

class FileNameTest : public test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ShowMainWindow();
    // Something an earlier listing left, to see what is cleared and what is not.
    mainWindow->outputArea->setPlainText("EARLIER.TXT");
  }

  void Type(const QString& text) {
    mainWindow->fileNameBox->setFocus();
    mainWindow->fileNameBox->selectAll();
    QTest::keyClick(mainWindow->fileNameBox, Qt::Key_Delete);
    QTest::keyClicks(mainWindow->fileNameBox, text);
  }
  void PressEnter() { QTest::keyClick(mainWindow->fileNameBox, Qt::Key_Return); }
  // Moves the focus from the box to the Browse button, as a click would.
  void LeaveTheBox() {
    mainWindow->fileNameBox->setFocus();
    mainWindow->startButton->setFocus(Qt::MouseFocusReason);
    test::ProcessEvents();
  }

  test::TempDir dir;
};

TEST_F(FileNameTest, EnterCompletesANameWithoutAFullStop) {
  const std::string dotted = dir.File("my.images");
  struct Case {
    QString typed;
    QString completed;
  };
  const Case cases[] = {
      {"disk", "disk.vnk"},
      {QString::fromStdString(dir.File("backup")), QString::fromStdString(dir.File("backup.vnk"))},
      {QString::fromStdString(dotted + "/disk"), QString::fromStdString(dotted + "/disk")},
      {"disk.", "disk."},
      {"disk.img", "disk.img"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    mainWindow->fromImageItem->setEnabled(false);
    Type(c.typed);
    // Typing alone follows the box, nothing more.
    EXPECT_EQ(mainWindow->imageFileName, c.typed.toStdString());
    EXPECT_FALSE(mainWindow->fromImageItem->isEnabled());
    PressEnter();
    EXPECT_EQ(mainWindow->fileNameBox->text(), c.completed);
    EXPECT_EQ(mainWindow->imageFileName, c.completed.toStdString());
    EXPECT_TRUE(mainWindow->fromImageItem->isEnabled());
    // No such file: nothing is listed.
    EXPECT_EQ(test::LinesOf(*mainWindow->outputArea), QStringList{"EARLIER.TXT"});
  }
}

// Alt gives the keyboard to the menu bar: the name stays as typed, for the
// menu command that follows.
TEST_F(FileNameTest, TheMenuBarTakingTheKeyboardLeavesTheNameAsTyped) {
  Type("typed");
  QTest::keyClick(mainWindow->fileNameBox, Qt::Key_Alt);
  test::ProcessEvents();
  EXPECT_NE(QApplication::focusWidget(), mainWindow->fileNameBox) << "Alt left the focus in the box";
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  test::ProcessEvents();
  EXPECT_EQ(mainWindow->fileNameBox->text(), "typed");
  EXPECT_EQ(mainWindow->imageFileName, "typed");
}

TEST_F(FileNameTest, LeavingTheBoxCompletesTheNameAndLeavingItEmptyDisablesFromImage) {
  Type("leave");
  LeaveTheBox();
  EXPECT_EQ(mainWindow->imageFileName, "leave.vnk");
  EXPECT_TRUE(mainWindow->fromImageItem->isEnabled());

  mainWindow->imageDescription = "kept";
  Type("");
  LeaveTheBox();
  EXPECT_EQ(mainWindow->imageFileName, "");
  EXPECT_FALSE(mainWindow->fromImageItem->isEnabled());
  EXPECT_EQ(test::LinesOf(*mainWindow->outputArea), QStringList{"EARLIER.TXT"});
  EXPECT_EQ(mainWindow->imageDescription, "kept");
}

TEST_F(FileNameTest, NamingAnExistingImageListsItAndTakesItsDescription) {
  const std::string described = dir.File("described.vnk");
  const std::string plain = dir.File("plain.vnk");
  // A description is stored in Windows-1252: E9 is "é".
  test::WriteImage(described, {test::ShortEntry("README  TXT"), test::ShortEntry("DOCS       ", 0x10)},
                   "Backup été");
  test::WriteImage(plain, {test::ShortEntry("MAKEFILE   ")});

  Type(QString::fromStdString(described));
  PressEnter();
  EXPECT_EQ(test::LinesOf(*mainWindow->outputArea),
            (QStringList{"README.TXT", "DOCS   <DIR>", "   ", "  * * * * * * * * * * *", "  Image Description...",
                         "Backup \u00e9t\u00e9"}));
  EXPECT_TRUE(mainWindow->outputHeading->isVisible());
  EXPECT_EQ(mainWindow->outputHeading->text(), "Image Files...");
  EXPECT_EQ(mainWindow->imageDescription, "Backup été");
  EXPECT_EQ(test::LinesOf(*descriptionEditor->descriptionBox), QStringList{"Backup \u00e9t\u00e9"});

  // An image without a description empties both.
  Type(QString::fromStdString(plain));
  PressEnter();
  EXPECT_EQ(test::LinesOf(*mainWindow->outputArea), QStringList{"MAKEFILE"});
  EXPECT_EQ(mainWindow->imageDescription, "");
  EXPECT_EQ(test::LinesOf(*descriptionEditor->descriptionBox), QStringList());
}

TEST_F(FileNameTest, OneEnterReadsTheImageOnce) {
  const std::string described = dir.File("described.vnk");
  const std::string notes = dir.File("notes.vnk");
  test::WriteImage(described, {test::ShortEntry("README  TXT")}, "Backup");
  test::WriteBytes(notes, test::BytesOf("Dear diary"));
  test::FaultyFileSystem counting(files::RealFileSystem());
  CreateWindows(counting);
  ShowMainWindow();
  auto opened = [&] {
    int opens = 0;
    for (const test::FaultyFileSystem::Call& call : counting.calls()) opens += call.operation == "open";
    return opens;
  };

  Type(QString::fromStdString(described));
  counting.FailAt(0);
  PressEnter();
  EXPECT_EQ(opened(), 1);
  EXPECT_EQ(test::LinesOf(*mainWindow->outputArea),
            (QStringList{"README.TXT", "   ", "  * * * * * * * * * * *", "  Image Description...", "Backup"}));
  EXPECT_EQ(mainWindow->imageDescription, "Backup");
  EXPECT_EQ(test::LinesOf(*descriptionEditor->descriptionBox), QStringList{"Backup"});

  // A file that is no image: its message, and neither description is kept.
  Type(QString::fromStdString(notes));
  counting.FailAt(0);
  PressEnter();
  EXPECT_EQ(opened(), 1);
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"This file does not appear to be a correct .VNK file."});
  EXPECT_TRUE(test::LinesOf(*mainWindow->outputArea).isEmpty());
  EXPECT_EQ(mainWindow->imageDescription, "");
  EXPECT_EQ(test::LinesOf(*descriptionEditor->descriptionBox), QStringList());
  CreateWindows();
}

TEST_F(FileNameTest, EachCommandOpensItsDialogWithItsSettings) {
  const FileDialogRequest save{FileDialogType::Save, "vnk", "Vornak files (*.vnk)|*.vnk|All files (*.*)|*.*", true, ""};
  const FileDialogRequest open{FileDialogType::Open, "vnk", "Vornak files(*.vnk)|*.vnk|All files (*.*)|*.*", false, ""};
  struct Case {
    const char* what;
    std::function<void()> command;
    FileDialogRequest request;
  };
  const Case cases[] = {
      {"Browse while saving", [this] { mainWindow->browseButton->click(); }, save},
      {"Browse while restoring",
       [this] {
         mainWindow->actionGroup->Buttons()->button(kRestoreAction)->setChecked(true);
         mainWindow->browseButton->click();
       },
       open},
      {"Open... while saving", [this] { test::Choose(mainWindow->openItem); }, open},
      {"Save As... while restoring",
       [this] {
         mainWindow->actionGroup->Buttons()->button(kRestoreAction)->setChecked(true);
         test::Choose(mainWindow->saveAsItem);
       },
       save},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mainWindow->actionGroup->Buttons()->button(kSaveAction)->setChecked(true);
    dialogs.fileRequests.clear();
    dialogs.AnswerFile(std::nullopt);
    c.command();
    EXPECT_EQ(dialogs.fileRequests, std::vector<FileDialogRequest>{c.request});
  }
}

TEST_F(FileNameTest, AChosenNameIsTakenAsTheDialogGivesIt) {
  // No extension added, and a name that is not ASCII comes through byte for byte.
  const std::string chosen = dir.File("Dat\xC3\xA9i");
  dialogs.AnswerFile(chosen);
  test::Choose(mainWindow->saveAsItem);
  EXPECT_EQ(mainWindow->imageFileName, chosen);
  EXPECT_EQ(mainWindow->fileNameBox->text(), QString::fromStdString(dir.File("Dat\u00e9i")));
  EXPECT_TRUE(mainWindow->fromImageItem->isEnabled());
  EXPECT_EQ(test::LinesOf(*mainWindow->outputArea), QStringList{"EARLIER.TXT"});

  // Cancelled with an empty box: From Image goes off.
  Type("");
  dialogs.AnswerFile(std::nullopt);
  test::Choose(mainWindow->openItem);
  EXPECT_FALSE(mainWindow->fromImageItem->isEnabled());
}

TEST_F(FileNameTest, CancellingTheDialogListsTheNamedImageAgain) {
  const std::string image = dir.File("again.vnk");
  test::WriteImage(image, {test::ShortEntry("AUTOEXECBAT")});
  dialogs.AnswerFile(image);
  test::Choose(mainWindow->openItem);
  EXPECT_EQ(test::LinesOf(*mainWindow->outputArea), QStringList{"AUTOEXEC.BAT"});

  mainWindow->outputArea->setPlainText("SOMETHING ELSE");
  dialogs.AnswerFile(std::nullopt);
  test::Choose(mainWindow->saveAsItem);
  EXPECT_EQ(mainWindow->imageFileName, image);
  EXPECT_EQ(test::LinesOf(*mainWindow->outputArea), QStringList{"AUTOEXEC.BAT"});
}

// A click on the big button after typing the name of a file that is no image:
// the press moves the focus, the listing's message comes up and takes the
// release, as a modal box takes the mouse. The listing comes first, and only
// then the button's own handler: the click is not lost.
TEST_F(FileNameTest, TheClickThatLeftTheBoxRunsItsButtonAfterAListingMessage) {
  const std::string notes = dir.File("notes.txt");
  test::WriteBytes(notes, test::BytesOf("no image at all, only some notes"));
  Type(QString::fromStdString(notes));
  QWindow* window = mainWindow->windowHandle();
  const QPoint onButton = mainWindow->startButton->mapTo(mainWindow, mainWindow->startButton->rect().center());
  dialogs.onAsk = [&](const core::Question& question) {
    if (question.text != kNotAnImageFile) return;
    QDialog box(mainWindow);
    box.setModal(true);
    QTimer::singleShot(0, &box, [&] {
      QTest::mouseRelease(window, Qt::LeftButton, {}, onButton);
      box.accept();
    });
    box.exec();
  };
  dialogs.Answer(core::Button::Cancel);  // the save's confirmation

  QTest::mousePress(window, Qt::LeftButton, {}, onButton);
  test::ProcessEvents();

  ASSERT_EQ(dialogs.Texts().size(), 2u) << "the start button's handler did not run";
  EXPECT_EQ(dialogs.Texts()[0], kNotAnImageFile);
  EXPECT_EQ(dialogs.Texts()[1], "THIS WILL SAVE AN IMAGE OF DRIVE A: to the file \n\n" + notes);
  EXPECT_FALSE(mainWindow->startButton->isDown());

  // A listing without a message lets the release reach the button: one click.
  const std::string image = dir.File("disk.vnk");
  test::WriteImage(image, {});
  Type(QString::fromStdString(image));
  dialogs.Answer(core::Button::Cancel);
  QTest::mousePress(window, Qt::LeftButton, {}, onButton);
  QTest::mouseRelease(window, Qt::LeftButton, {}, onButton);
  test::ProcessEvents();
  EXPECT_EQ(dialogs.Texts().size(), 3u) << "the handler runs once";
  EXPECT_EQ(dialogs.Texts().back(), "THIS WILL SAVE AN IMAGE OF DRIVE A: to the file \n\n" + image);
}

}  // namespace
}  // namespace vornak
