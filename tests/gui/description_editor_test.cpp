// The description editor and the two Options commands around it.

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTimer>

#include "app/main_window.h"
#include "description/description.h"
#include "ui/description_editor.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/faulty_files.h"
#include "tests/support/fixtures.h"
#include "tests/support/reference_image.h"

namespace vornak {
namespace {

using test::Bytes;

// Before each test an image with one entry and no description is written, its bytes are kept as
// payload, and its name is set in the main window.
class DescriptionEditorTest : public test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    test::WriteImage(image, {test::ShortEntry("README  TXT")});
    payload = test::ReadBytes(image);
    // Set directly, without ApplyFileNameEntry, so nothing is read or listed.
    mainWindow->imageFileName = image;
  }

  // The next showing of the editor: types `keys` into the box, then presses
  // the button.
  void Edit(std::function<void(DescriptionEditor&)> keys, bool ok) {
    // The handler queued in modals answers the next modal showing in place of exec(): it shows the
    // editor, types, clicks a button, hides it and returns the dialog's result.
    modals.Then([keys, ok](QDialog& form) {
      auto& editor = dynamic_cast<DescriptionEditor&>(form);
      editor.show();
      // Keys from the script must land in the description box.
      editor.descriptionBox->setFocus();
      keys(editor);
      (ok ? editor.okButton : editor.cancelButton)->click();
      editor.hide();
      return editor.result();
    });
  }
  // The returned script clears the box with select-all and Delete, then types the text one
  // character at a time.
  static std::function<void(DescriptionEditor&)> Typing(const QString& text) {
    return [text](DescriptionEditor& editor) {
      editor.descriptionBox->selectAll();
      QTest::keyClick(editor.descriptionBox, Qt::Key_Delete);
      // Letters beyond ASCII come as the keyboard layout gives them: a key
      // press that carries the character.
      for (QChar c : text) {
        // ASCII goes through keyClick; any other character is sent as an unknown key carrying its
        // text, since keyClick takes a Latin-1 char.
        if (c.unicode() < 0x80) {
          QTest::keyClick(editor.descriptionBox, c.toLatin1());
        } else {
          QTest::sendKeyEvent(QTest::Click, editor.descriptionBox, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
      }
    };
  }
  // The expected file: the kept payload followed by one description block of the given text.
  Bytes WithBlock(const std::string& text) const { return test::Join({payload, test::DescriptionBlockBytes(text)}); }

  test::TempDir dir;
  // Initialised from dir, so dir must stay declared before image.
  const std::string image = dir.File("disk.vnk");
  Bytes payload;
};

TEST_F(DescriptionEditorTest, LinesTypedInTheBoxAreJoinedWithNothingBetweenThem) {
  Edit([](DescriptionEditor& editor) {
    Typing("abc")(editor);
    QTest::keyClick(editor.descriptionBox, Qt::Key_Return);
    QTest::keyClicks(editor.descriptionBox, "def");
  }, true);
  test::Choose(mainWindow->editDescriptionItem);
  // Return made a line break in the box, but the stored description joins the lines as "abcdef".
  EXPECT_EQ(mainWindow->imageDescription, "abcdef");
  EXPECT_EQ(test::ReadBytes(image), WithBlock("abcdef"));
  // The box itself still shows the two typed lines.
  EXPECT_EQ(test::LinesOf(*descriptionEditor->descriptionBox), (QStringList{"abc", "def"}));
}

TEST_F(DescriptionEditorTest, EditingTwiceLeavesOneBlockAndAnEmptyTextRemovesIt) {
  Edit(Typing("first text"), true);
  test::Choose(mainWindow->editDescriptionItem);
  Edit(Typing("second"), true);
  test::Choose(mainWindow->editDescriptionItem);
  // A second edit replaces the block instead of adding another.
  EXPECT_EQ(test::ReadBytes(image), WithBlock("second"));

  Edit(Typing(""), true);
  test::Choose(mainWindow->editDescriptionItem);
  // An empty text removes the block, leaving exactly the original payload bytes.
  EXPECT_EQ(test::ReadBytes(image), payload);
  EXPECT_EQ(mainWindow->imageDescription, "");
}

TEST_F(DescriptionEditorTest, CancelKeepsFileAndDescriptionButTheBoxKeepsTheText) {
  Edit(Typing("kept"), true);
  test::Choose(mainWindow->editDescriptionItem);
  const Bytes described = test::ReadBytes(image);

  // Cancel pressed after typing; the file and description must stay "kept".
  Edit(Typing("cancelled words"), false);
  test::Choose(mainWindow->editDescriptionItem);
  // The title bar's close box ends the showing as Cancel does.
  modals.Then([](QDialog& form) {
    form.close();
    return QDialog::Rejected;
  });
  test::Choose(mainWindow->editDescriptionItem);
  EXPECT_EQ(test::ReadBytes(image), described);
  EXPECT_EQ(mainWindow->imageDescription, "kept");

  // A fourth showing only reads the box and rejects, to see what text the editor kept.
  QStringList shown;
  modals.Then([&shown](QDialog& form) {
    shown = test::LinesOf(*dynamic_cast<DescriptionEditor&>(form).descriptionBox);
    return QDialog::Rejected;
  });
  test::Choose(mainWindow->editDescriptionItem);
  // The box still holds the text typed before Cancel, though nothing was saved.
  EXPECT_EQ(shown, QStringList{"cancelled words"});
}

// Each showing starts in the box, though the last one ended with the focus on
// a button.
TEST_F(DescriptionEditorTest, EveryShowingStartsInTheBox) {
  std::vector<QWidget*> focused;
  for (int showing = 0; showing < 2; ++showing) {
    modals.Then([&](QDialog& form) {
      auto& editor = dynamic_cast<DescriptionEditor&>(form);
      // The timer runs inside exec(): it records where the focus starts, moves it to OK with the
      // mouse reason as a click would, then clicks.
      QTimer::singleShot(0, [&] {
        focused.push_back(editor.focusWidget());
        editor.okButton->setFocus(Qt::MouseFocusReason);
        editor.okButton->click();
      });
      // Here the real exec() runs, so the editor's own focus handling on showing is what gets
      // tested.
      return editor.exec();
    });
    test::Choose(mainWindow->editDescriptionItem);
  }
  // Both showings began in the box, though the first ended with the focus on OK.
  EXPECT_EQ(focused, (std::vector<QWidget*>{descriptionEditor->descriptionBox, descriptionEditor->descriptionBox}));
}

TEST_F(DescriptionEditorTest, TheBoxTakesAt256Characters) {
  const QString tooLong(300, 'x');
  Edit([&](DescriptionEditor& editor) {
    Typing(tooLong)(editor);
    // Of 300 typed characters only 256 are taken.
    EXPECT_EQ(editor.descriptionBox->Length(), 256);
    // A line break counts, and a paste is cut to what fits.
    editor.descriptionBox->clear();
    QTest::keyClicks(editor.descriptionBox, QString(250, 'y'));
    // 250 letters and the line break make 251, which leaves room for 5 of the 10 pasted
    // characters: "01234".
    QTest::keyClick(editor.descriptionBox, Qt::Key_Return);
    QApplication::clipboard()->setText("0123456789");
    editor.descriptionBox->paste();
    EXPECT_EQ(test::LinesOf(*editor.descriptionBox), (QStringList{QString(250, 'y'), "01234"}));
  }, true);
  test::Choose(mainWindow->editDescriptionItem);
  // The line break counted in the box but is not stored: 250 letters and 5 digits, 255 characters.
  EXPECT_EQ(mainWindow->imageDescription, std::string(250, 'y') + "01234");
}

TEST_F(DescriptionEditorTest, NothingHappensForANameThatIsNoFile) {
  // A missing file, a directory and an empty name each make the command do nothing.
  for (const std::string& name : {dir.File("missing.vnk"), dir.path(), std::string()}) {
    mainWindow->imageFileName = name;
    test::Choose(mainWindow->editDescriptionItem);
  }
  // Neither the editor nor any message came up.
  EXPECT_TRUE(modals.shown.empty());
  EXPECT_TRUE(dialogs.asked.empty());
}

TEST_F(DescriptionEditorTest, AFileNamedAfterwardsThatDoesNotExistKeepsTheDescription) {
  // Rewrites the image with a description, which ApplyFileNameEntry then reads in.
  test::WriteImage(image, {}, "from the image");
  mainWindow->fileNameBox->setText(QString::fromStdString(image));
  mainWindow->ApplyFileNameEntry();
  mainWindow->fileNameBox->setText(QString::fromStdString(dir.File("new.vnk")));
  // Naming a file that does not exist keeps the description and the editor's text from the last
  // image.
  mainWindow->ApplyFileNameEntry();
  EXPECT_EQ(mainWindow->imageDescription, "from the image");
  EXPECT_EQ(test::LinesOf(*descriptionEditor->descriptionBox), QStringList{"from the image"});
}

TEST_F(DescriptionEditorTest, ARewriteThatFailsSaysWhyAndLeavesTheImageAsItWas) {
  Edit(Typing("old"), true);
  test::Choose(mainWindow->editDescriptionItem);
  const Bytes before = test::ReadBytes(image);

  // Count the file operations of one rewrite, then fail each one in turn.
  test::FaultyFileSystem faulty(files::RealFileSystem());
  // The windows are rebuilt over a file system that counts, and can fail, each operation; the file
  // name must then be set again on the new main window.
  CreateWindows(faulty);
  mainWindow->imageFileName = image;
  // The loop below fails operations 1 to count, so 0 fails none; this edit succeeds and its count
  // is the number of operations in one rewrite.
  faulty.FailAt(0);
  Edit(Typing("old"), true);
  test::Choose(mainWindow->editDescriptionItem);
  const int operations = faulty.count();
  ASSERT_GT(operations, 2);

  for (int failAt = 1; failAt <= operations; ++failAt) {
    SCOPED_TRACE(failAt);
    dialogs.asked.clear();
    // Each pass starts from the same file, with the "old" description.
    test::WriteBytes(image, before);
    faulty.FailAt(failAt);
    Edit(Typing("a new text"), true);
    test::Choose(mainWindow->editDescriptionItem);
    const std::string failed = faulty.failedOperation();
    // Without a message, the failure went unreported; that is allowed only once the new bytes are
    // already in place.
    if (dialogs.asked.empty()) {
      // Only a failure after the new bytes are in place may pass unreported.
      EXPECT_EQ(test::ReadBytes(image), WithBlock("a new text")) << "after a failed " << failed;
      continue;
    }
    // A folder that cannot be synced is reported with the new bytes in place.
    EXPECT_EQ(test::ReadBytes(image), failed == "sync folder" ? WithBlock("a new text") : before)
        << "after a failed " << failed;
    // Exactly one Information message, and it names the image path in double quotes.
    ASSERT_EQ(dialogs.asked.size(), 1u) << failed;
    EXPECT_EQ(dialogs.asked[0].kind, core::DialogKind::Information);
    EXPECT_NE(dialogs.asked[0].text.find("\"" + image + "\""), std::string::npos) << dialogs.asked[0].text;
  }
}

TEST_F(DescriptionEditorTest, TextIsStoredInWindows1252AndReadsTheSameInVnk) {
  Edit(Typing(QString::fromUtf8("Café – €")), true);
  test::Choose(mainWindow->editDescriptionItem);
  // The block holds one byte per character, eight bytes for the eight characters typed.
  EXPECT_EQ(test::ReadBytes(image), WithBlock("\x43\x61\x66\xE9\x20\x96\x20\x80"));
  EXPECT_EQ(mainWindow->imageDescription, "Café – €");
  // vnk decodes the stored bytes back to the same UTF-8 text.
  EXPECT_EQ(test::Vnk({"describe", image}).out, "Café – €\n");
  EXPECT_TRUE(dialogs.asked.empty());
}

TEST_F(DescriptionEditorTest, ACharacterWindows1252CannotHoldIsNamedAndTheEditorOpensAgain) {
  Edit(Typing("kept"), true);
  test::Choose(mainWindow->editDescriptionItem);
  const Bytes described = test::ReadBytes(image);

  QStringList reopenedWith;
  // The check mark has no Windows-1252 byte, so this OK must be refused.
  Edit(Typing(QString::fromUtf8("Café – ✓")), true);
  // The editor opens again after the message; this handler reads what it shows and rejects.
  modals.Then([&reopenedWith](QDialog& form) {
    reopenedWith = test::LinesOf(*dynamic_cast<DescriptionEditor&>(form).descriptionBox);
    return QDialog::Rejected;
  });
  test::Choose(mainWindow->editDescriptionItem);
  ASSERT_EQ(dialogs.Texts().size(), 1u);
  // The message quotes the character and its code point.
  EXPECT_NE(dialogs.Texts()[0].find("\"✓\" (U+2713)"), std::string::npos) << dialogs.Texts()[0];
  EXPECT_EQ(reopenedWith, QStringList{QString::fromUtf8("Café – ✓")});
  // Three showings: the first edit, the refused one and the reopening.
  EXPECT_EQ(modals.shown.size(), 3u);
  // Neither the file nor the description changed from "kept".
  EXPECT_EQ(test::ReadBytes(image), described);
  EXPECT_EQ(mainWindow->imageDescription, "kept");
}

// A description set with vnk and names written by mtools read in the window
// as vnk prints them.
TEST_F(DescriptionEditorTest, TheWindowShowsWhatVnkListsForNonAsciiText) {
  const std::string raw = dir.File("disk.img");
  test::MakeFatDisk(raw, 1440);
  // The "::" prefix names files inside the raw disk image, as mtools does.
  for (const char* name : {"::日本語 – €.txt", "::naïve.doc", "::ÉTÉ.TXT"}) test::PutFile(raw, name, test::BytesOf("x"));
  ASSERT_EQ(test::Vnk({"import", raw, image, "--force"}).exitCode, 0);
  test::CommandResult set = test::Vnk({"describe", image, "--set", "Café – €"});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  test::CommandResult listed = test::Vnk({"list", image});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  // vnk lists the three names in this order, each on its own line.
  ASSERT_NE(listed.out.find("日本語 – €.txt\nnaïve.doc\nÉTÉ.TXT\n"), std::string::npos) << listed.out;

  mainWindow->fileNameBox->setText(QString::fromStdString(image));
  mainWindow->ApplyFileNameEntry();
  QStringList vnkLines = QString::fromStdString(listed.out).split('\n');
  vnkLines.removeLast();  // after the last line break
  // The window's listing must equal vnk's output line for line.
  EXPECT_EQ(test::LinesOf(*mainWindow->outputArea), vnkLines);
  EXPECT_EQ(test::LinesOf(*descriptionEditor->descriptionBox), QStringList{QString::fromUtf8("Café – €")});
  EXPECT_EQ(mainWindow->imageDescription, "Café – €");
}

// The editor's rewrite keeps every byte of a payload that ends like a block,
// and refuses a file that is no image, even one that ends with a block.
TEST_F(DescriptionEditorTest, TheRewriteKeepsThePayloadAndRefusesWhatIsNoImage) {
  Bytes disk(368640, 0);
  const Bytes inner = test::DescriptionBlockBytes("an image stored on the disk");
  // The raw disk itself ends with the bytes of a description block, so a rewrite that looked only
  // at the file's end could take it for the image's own block.
  std::copy(inner.begin(), inner.end(), disk.end() - static_cast<std::ptrdiff_t>(inner.size()));
  payload = test::ExpectedImageFile(disk, 4, "360KB 5.25 Disk", 2, "");
  test::WriteBytes(image, payload);
  Edit(Typing("outer"), true);
  test::Choose(mainWindow->editDescriptionItem);
  // The outer block goes after the whole payload, leaving the inner one untouched.
  EXPECT_EQ(test::ReadBytes(image), WithBlock("outer"));
  Edit(Typing(""), true);
  test::Choose(mainWindow->editDescriptionItem);
  // Removing the outer block gives back the payload byte for byte, inner block included.
  EXPECT_EQ(test::ReadBytes(image), payload);
  EXPECT_TRUE(dialogs.asked.empty());

  // A file that is no image but ends with a valid block.
  const Bytes notes = test::Join({test::BytesOf("Dear diary"), test::DescriptionBlockBytes("diary")});
  test::WriteBytes(image, notes);
  Edit(Typing("new"), true);
  test::Choose(mainWindow->editDescriptionItem);
  // The refused rewrite leaves the file exactly as it was.
  EXPECT_EQ(test::ReadBytes(image), notes);
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{std::string(kNotAnImageFile)});
}

// Choosing Include Description twice toggles its check mark on and off without showing the editor.
TEST_F(DescriptionEditorTest, IncludeDescriptionOnlyTurnsItsCheckMark) {
  test::Choose(mainWindow->includeDescriptionItem);
  EXPECT_TRUE(mainWindow->includeDescriptionItem->isChecked());
  test::Choose(mainWindow->includeDescriptionItem);
  EXPECT_FALSE(mainWindow->includeDescriptionItem->isChecked());
  EXPECT_TRUE(modals.shown.empty());
}

}  // namespace
}  // namespace vornak
