#pragma once

// The properties of an image file: its format, sectors, compression and
// ratio, description, the label of the FAT file system on its disk, and the
// checksums of its sectors, each in a field whose text can be selected and
// copied. Opened from the Options menu and from the files window.

#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <string>

#include "core/dialogs.h"
#include "core/status.h"
#include "files/files.h"
#include "image/image_facts.h"

class QWidget;

namespace vornak {

inline constexpr const char* kImagePropertiesCaption = "Image Properties";

// What the dialog shows of one image.
struct ImageProperties {
  std::string file;
  ImageFacts facts;
  std::string description;  // UTF-8; empty when the image has none
  // The volume label; kNoneText when the file system has none, and when the
  // disk holds no FAT12 file system, "(none; " and why, ")".
  std::string label;
};

// The properties of the image file `fileName`, read once through one open
// file; fails with the message the window shows for a file that cannot be
// opened or is no image.
Result<ImageProperties> ReadImageProperties(const std::string& fileName,
                                            files::FileSystem& fs = files::RealFileSystem());

class ImagePropertiesDialog final : public QDialog {
 public:
  explicit ImagePropertiesDialog(const ImageProperties& properties, QWidget* parent = nullptr);

  // Read-only fields, in the order they are shown.
  QLineEdit* fileField;
  QLineEdit* formatField;
  QLineEdit* sectorsField;
  QLineEdit* compressedField;
  QLineEdit* ratioField;
  QLineEdit* descriptionField;
  QLineEdit* labelField;
  QLineEdit* md5Field;
  QLineEdit* sha1Field;
  QLineEdit* sha256Field;
  QDialogButtonBox* buttons;  // Close alone; Escape closes too
};

// Shows the properties of `fileName` modally over `parent`, or tells the user
// through `dialogs` why they cannot be read.
void ShowImageProperties(QWidget* parent, core::Dialogs& dialogs, const std::string& fileName,
                         files::FileSystem& fs = files::RealFileSystem());

}  // namespace vornak
