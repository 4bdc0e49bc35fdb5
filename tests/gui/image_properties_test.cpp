// The image properties: the same facts as `vnk info`, the label of the disk's
// file system, and the user told, with no dialog, when a file is no image.

#include <sys/stat.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "tests/gui/gui_fixtures.h"
#include "tests/support/fixtures.h"
#include "ui/image_properties.h"

namespace vornak {
namespace {

// The fields' texts, taken while the dialog is shown.
struct Shown {
  std::map<std::string, QString> fields;
  bool allReadOnly = true;
};

Shown FieldsOf(ImagePropertiesDialog& dialog) {
  Shown shown;
  for (QLineEdit* field : {dialog.fileField, dialog.formatField, dialog.sectorsField, dialog.compressedField,
                           dialog.ratioField, dialog.descriptionField, dialog.labelField, dialog.md5Field,
                           dialog.sha1Field, dialog.sha256Field}) {
    shown.fields[field->objectName().toStdString()] = field->text();
    shown.allReadOnly = shown.allReadOnly && field->isReadOnly();
  }
  return shown;
}

// The value of `name` in `vnk info`'s lines ("Ratio:        85.36 % ...").
QString InfoLine(const std::string& info, const std::string& name) {
  const std::size_t at = info.find("\n" + name + ":");
  if (at == std::string::npos) return "(missing)";
  const std::size_t start = info.find_first_not_of(' ', at + name.size() + 2);
  return QString::fromStdString(info.substr(start, info.find('\n', start) - start));
}

class ImagePropertiesTest : public test::WindowTest {
 protected:
  // Shows the properties of `file` from the Options menu, as the user does.
  std::optional<Shown> ShowFromMenu(const std::string& file) {
    mainWindow->fileNameBox->setText(QString::fromStdString(file));
    std::optional<Shown> shown;
    modals.Then([&](QDialog& dialog) {
      shown = FieldsOf(dynamic_cast<ImagePropertiesDialog&>(dialog));
      return int{QDialog::Rejected};
    });
    test::Choose(mainWindow->imagePropertiesItem);
    return shown;
  }

  test::TempDir dir;
};

TEST_F(ImagePropertiesTest, TheFieldsHoldWhatVnkInfoTells) {
  // A disk mostly empty compresses; one of random bytes is kept raw.
  const std::string sparse = dir.File("sparse.img"), noise = dir.File("noise.img");
  test::MakeFatDisk(sparse, 720, "ARCHIVE");
  test::PutFile(sparse, "::LETTER.TXT", test::BytesOf("Dear bank,"));
  test::WriteBytes(noise, test::RandomBytes(368'640, 7));
  struct Case {
    std::string raw;
    std::string description;
    bool compressed;
    QString label;
  };
  const Case cases[] = {
      {sparse, "Letters to the bank, 1998", true, "ARCHIVE"},
      {noise, "Zwölf Boxkämpfer \"jagen\" Viktor", false,
       "(none; the boot sector describes no FAT12 file system)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    const std::string image = c.raw + ".vnk";
    ASSERT_EQ(test::Vnk({"import", c.raw, image, "--description", c.description}).exitCode, 0);
    const test::CommandResult info = test::Vnk({"info", image});
    const test::CommandResult json = test::Vnk({"info", image, "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const QJsonObject facts = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
    ASSERT_EQ(facts["compressed"].toBool(), c.compressed) << json.out;

    const std::optional<Shown> shown = ShowFromMenu(image);
    ASSERT_TRUE(shown);
    EXPECT_EQ(modals.shown.back(), "imagePropertiesDialog");
    EXPECT_TRUE(shown->allReadOnly);
    const auto& fields = shown->fields;
    EXPECT_EQ(fields.at("fileField"), facts["file"].toString());
    EXPECT_EQ(fields.at("formatField"), facts["format"].toString());
    EXPECT_EQ(fields.at("sectorsField"), QString("%1 (%2 bytes)")
                                             .arg(facts["sectorCount"].toInteger())
                                             .arg(facts["sectorBytes"].toInteger()));
    EXPECT_EQ(fields.at("compressedField"),
              (c.compressed ? "Yes (" : "No (") + InfoLine("\n" + info.out, "Payload") + ")");
    EXPECT_EQ(fields.at("ratioField"), InfoLine("\n" + info.out, "Ratio"));
    EXPECT_EQ(fields.at("descriptionField"), facts["description"].toString());
    EXPECT_EQ(fields.at("md5Field"), facts["md5"].toString());
    EXPECT_EQ(fields.at("sha1Field"), facts["sha1"].toString());
    EXPECT_EQ(fields.at("sha256Field"), facts["sha256"].toString());
    EXPECT_EQ(fields.at("labelField"), c.label);
  }
  EXPECT_EQ(dialogs.asked.size(), 0u);
}

// The label comes from the disk's bytes, which may be anything: a disk with
// no file system, or one whose boot sector lies, is shown all the same.
TEST_F(ImagePropertiesTest, ADiskWithoutAUsableFileSystemSaysSoInItsLabel) {
  const std::string unlabelled = dir.File("plain.img");
  test::MakeFatDisk(unlabelled, 360);
  test::Bytes lying = test::ReadBytes(unlabelled);
  lying[0x16] = 0xFF;  // sectors per FAT: the FATs would reach far beyond the disk
  lying[0x17] = 0x7F;
  test::WriteBytes(dir.File("lying.img"), lying);
  struct Case {
    std::string raw;
    std::string label;
  };
  const Case cases[] = {
      {unlabelled, "(none)"},
      {dir.File("lying.img"), "(none; the boot sector describes no FAT12 file system)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    ASSERT_EQ(test::Vnk({"import", c.raw, c.raw + ".vnk"}).exitCode, 0);
    const std::optional<Shown> shown = ShowFromMenu(c.raw + ".vnk");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->fields.at("labelField").toStdString(), c.label);
    EXPECT_EQ(shown->fields.at("descriptionField"), "(none)");
  }
}

// No name, a missing file, a folder, a FIFO that nobody writes, a file that
// is no image: the window's own words, at once, and no dialog.
TEST_F(ImagePropertiesTest, WithoutAnImageTheUserIsToldWhyAndNoDialogOpens) {
  test::WriteBytes(dir.File("notes.txt"), test::BytesOf("not a disk at all"));
  ASSERT_EQ(::mkfifo(dir.File("pipe.vnk").c_str(), 0600), 0);
  struct Case {
    std::string name;
    std::string message;
  };
  const Case cases[] = {
      {"", "Please select a file name first."},
      {dir.File("missing.vnk"), "ERROR opening file  " + dir.File("missing.vnk")},
      {dir.path(), "ERROR opening file  " + dir.path()},
      {dir.File("pipe.vnk"), "ERROR opening file  " + dir.File("pipe.vnk")},
      {dir.File("notes.txt"), "This file does not appear to be a correct .VNK file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs.asked.clear();
    mainWindow->fileNameBox->setText(QString::fromStdString(c.name));
    test::Choose(mainWindow->imagePropertiesItem);
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{c.message});
  }
  EXPECT_EQ(modals.shown, std::vector<QString>{});
}

TEST_F(ImagePropertiesTest, EscapeAndCloseEndTheDialogAndTheTextCanBeCopied) {
  const std::string raw = dir.File("disk.img");
  test::MakeFatDisk(raw, 360, "COPYME");
  ASSERT_EQ(test::Vnk({"import", raw, raw + ".vnk"}).exitCode, 0);
  Result<ImageProperties> properties = ReadImageProperties(raw + ".vnk");
  ASSERT_TRUE(properties) << properties.message();
  for (const bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "Escape" : "Close");
    ImagePropertiesDialog dialog(*properties);
    dialog.show();
    dialog.sha256Field->setFocus();
    QTest::keyClick(dialog.sha256Field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(dialog.sha256Field->selectedText().size(), 64);
    if (escape) {
      QTest::keyClick(dialog.sha256Field, Qt::Key_Escape);
    } else {
      dialog.buttons->button(QDialogButtonBox::Close)->click();
    }
    EXPECT_FALSE(dialog.isVisible());
  }
}

}  // namespace
}  // namespace vornak
