// The about box and the program's pictures: the box as the user sees it, the
// version it shares with vnk, closing it, and the icons of the windows.

#include <QApplication>
#include <QTest>
#include <QTimer>

#include "ui/about_box.h"
#include "ui/help_window.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/fixtures.h"
#include "ui/icons.h"
#include "ui/progress_dialog.h"

namespace vornak {
namespace {

using test::ProcessEvents;

// Every window used below (aboutBox, descriptionEditor, helpWindow, progressDialog) comes from
// test::WindowTest; this class only gives the tests a fixture name.
class AboutBoxTest : public test::WindowTest {};

TEST_F(AboutBoxTest, ShowsThePictureNameVersionNoticeAndCommentWhereTheyBelong) {
  aboutBox->show();
  ProcessEvents();
  // The title is compared exactly, with the two spaces between the words.
  EXPECT_EQ(aboutBox->windowTitle(), "About  Vornak");
  EXPECT_EQ(aboutBox->size(), QSize(367, 241));
  // The dialog border: a close box and no minimise or maximise button.
  const Qt::WindowFlags flags = aboutBox->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  // Equal minimum and maximum sizes mean the user cannot resize the box.
  EXPECT_EQ(aboutBox->minimumSize(), aboutBox->maximumSize());

  // The panel starts 10 pixels in from the top left; 10 + 346 = 356 leaves 11 pixels to the right
  // edge of the 367-pixel dialog.
  EXPECT_EQ(aboutBox->panel->geometry(), QRect(10, 10, 346, 167));
  EXPECT_EQ(aboutBox->panel->BevelInner(), ui::Bevel::Raised);
  EXPECT_EQ(aboutBox->panel->BevelOuter(), ui::Bevel::Lowered);
  // The picture is a child of the panel, so its (10, 10) is measured from the panel's corner, not
  // the dialog's.
  EXPECT_EQ(aboutBox->picture->parent(), aboutBox->panel);
  EXPECT_EQ(aboutBox->picture->geometry(), QRect(10, 10, 100, 100));
  EXPECT_EQ(aboutBox->picture->pixmap().size(), QSize(100, 100));

  struct Label {
    const QLabel* label;
    QPoint at;
    QString caption;
  };
  const Label labels[] = {
      {aboutBox->productNameLabel, {132, 20}, "Vornak"},
      {aboutBox->versionLabel, {132, 49}, "Version 1.3"},
      {aboutBox->copyrightLabel, {130, 98}, "Copyright \u00a9 2026 Vornak"},
      {aboutBox->commentsLabel, {130, 128}, "FreeWare"},
  };
  for (const Label& l : labels) {
    // Tags any failure inside the loop with the caption, so the label at fault can be told apart.
    SCOPED_TRACE(l.caption.toStdString());
    EXPECT_EQ(l.label->parent(), aboutBox->panel);
    EXPECT_EQ(l.label->pos(), l.at);
    EXPECT_EQ(l.label->text(), l.caption);
    // The whole caption fits inside the panel on one line.
    EXPECT_LE(l.label->x() + l.label->fontMetrics().horizontalAdvance(l.caption), aboutBox->panel->width());
  }

  EXPECT_EQ(aboutBox->okButton->geometry(), QRect(137, 198, 92, 30));
  EXPECT_EQ(aboutBox->okButton->text(), "OK");
  // A default button is pressed by Enter anywhere in the dialog; the Enter case of the closing
  // test relies on this.
  EXPECT_TRUE(aboutBox->okButton->isDefault());
}

TEST(AboutVersionTest, TheAboutBoxAndVnkTellTheSameVersion) {
  // Runs the command-line program; its exit code must be 0 before its output is compared.
  const test::CommandResult vnk = test::Vnk({"--version"});
  ASSERT_EQ(vnk.exitCode, 0) << vnk.err;
  EXPECT_EQ(vnk.out, "vnk 1.3\n");
  EXPECT_EQ(VersionCaption(), "Version 1.3");
}

TEST_F(AboutBoxTest, OkEnterAndTheCloseBoxEndTheShowing) {
  struct Case {
    const char* what;
    std::function<void()> close;
    int result;
  };
  // Enter goes to the panel, not the button, and still accepts through the default button; only
  // the close box gives Rejected.
  const Case cases[] = {
      {"OK clicked", [this] { aboutBox->okButton->click(); }, QDialog::Accepted},
      {"Enter away from the button", [this] { QTest::keyClick(aboutBox->panel, Qt::Key_Return); }, QDialog::Accepted},
      {"close box", [this] { aboutBox->close(); }, QDialog::Rejected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A zero-delay timer runs the closing action inside exec()'s event loop; run before exec(), it
    // would act on a box not yet shown and exec() would wait forever.
    QTimer::singleShot(0, c.close);
    EXPECT_EQ(aboutBox->exec(), c.result);
    EXPECT_FALSE(aboutBox->isVisible());
  }
}

// Only the description editor's buttons and the close box end these windows:
// Escape, wherever the focus is, leaves them open.
TEST_F(AboutBoxTest, EscapeLeavesTheAboutBoxTheEditorAndTheHelpWindowOpen) {
  // Each of the three dialogs is run modally in turn, and its objectName labels failures.
  for (QDialog* dialog : std::initializer_list<QDialog*>{aboutBox, descriptionEditor, helpWindow}) {
    SCOPED_TRACE(dialog->objectName().toStdString());
    bool openAfterEscape = false;
    // Inside exec(), Escape goes to the focused widget, or to the dialog when nothing has focus;
    // visibility is read right after, and close() then lets exec() return.
    QTimer::singleShot(0, [&] {
      QWidget* focused = dialog->focusWidget();
      QTest::keyClick(focused != nullptr ? focused : dialog, Qt::Key_Escape);
      openAfterEscape = dialog->isVisible();
      dialog->close();
    });
    // Rejected comes from the close() call either way, so openAfterEscape is what shows Escape
    // left the dialog open.
    EXPECT_EQ(dialog->exec(), QDialog::Rejected);
    EXPECT_TRUE(openAfterEscape);
  }
}

TEST(PicturesTest, AreDrawnInTheSixteenColoursAtTheirSizes) {
  const QImage about = ui::ProgramPicture();
  const QImage progress = ui::ProgressPicture();
  EXPECT_EQ(about.size(), QSize(100, 100));
  EXPECT_EQ(progress.size(), QSize(32, 32));
  for (const QImage& picture : {about, progress}) {
    // The colour table means something only for an indexed image, so the test stops here if the
    // format differs.
    ASSERT_EQ(picture.format(), QImage::Format_Indexed8);
    EXPECT_LE(picture.colorCount(), 16);
    // Every palette entry must be one of the sixteen colours, not merely sixteen colours of any
    // kind.
    for (QRgb colour : picture.colorTable()) EXPECT_TRUE(ui::SixteenColours().contains(colour));
  }
  // A green background round a blue disk.
  EXPECT_EQ(about.pixel(1, 1), qRgb(0, 128, 0));
  // Two opposite corners are checked, since the background surrounds the disk.
  EXPECT_EQ(about.pixel(98, 98), qRgb(0, 128, 0));
  EXPECT_EQ(about.pixel(20, 30), qRgb(0, 0, 255));
}

TEST_F(AboutBoxTest, TheProgramAndTheProgressDialogHaveIconsOfTheirOwn) {
  const QIcon program = QApplication::windowIcon();
  ASSERT_FALSE(program.isNull());
  // Both sides are converted to RGB32 so the icon's 32-pixel rendering and the 32-pixel program
  // picture compare pixel by pixel whatever their stored formats.
  EXPECT_EQ(program.pixmap(32).toImage().convertToFormat(QImage::Format_RGB32),
            ui::ProgramPicture(32).convertToFormat(QImage::Format_RGB32));
  // Equal cache keys mean these windows carry the application's own icon, not only an icon with
  // equal pixels.
  EXPECT_EQ(aboutBox->windowIcon().cacheKey(), program.cacheKey());
  EXPECT_EQ(helpWindow->windowIcon().cacheKey(), program.cacheKey());
  // The progress dialog's icon differs from the program's, so it is compared by pixels with the
  // progress picture.
  EXPECT_EQ(progressDialog->windowIcon().pixmap(32).toImage().convertToFormat(QImage::Format_RGB32),
            ui::ProgressPicture().convertToFormat(QImage::Format_RGB32));
}

}  // namespace
}  // namespace vornak
