/*
 * Gathers what the properties dialog shows of one image file and shows it. ReadImageProperties
 * opens the file once and uses it to read the image and look for a description block, then fills
 * ImageProperties with the image's facts, the description and the label of a FAT volume found in
 * its sectors. ImagePropertiesDialog turns those properties into read-only form rows with a Close
 * button. ShowImageProperties joins the two: it either reports the reading failure through the
 * dialogs interface or runs the dialog modally.
 */
#include "ui/image_properties.h"

#include <QFontMetrics>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/codepage.h"
#include "description/description.h"
#include "fat/fat_volume.h"
#include "ui/text.h"
#include "ui/window.h"

namespace vornak {
namespace {

// The label as the dialog shows it.
std::string LabelText(std::span<const uint8_t> sectors) {
  // The volume is opened on the sectors the image read produced. A volume that cannot be opened
  // does not fail the whole read; its message goes into the label text instead.
  Result<fat::FatVolume> volume = fat::FatVolume::Open(sectors);
  if (!volume) return "(none; " + volume.message() + ")";
  const std::string label = volume->Label();
  // An empty label becomes kNoneText, so the field is never blank.
  return label.empty() ? std::string(kNoneText) : label;
}

}  // namespace

Result<ImageProperties> ReadImageProperties(const std::string& fileName, files::FileSystem& fs) {
  auto opened = OpenImageFile(fileName, fs);
  // Each step returns its failure at once, so no half-filled properties are returned. A missing
  // description block is an empty optional, not a failure.
  if (!opened) return opened.failure();
  files::ReadableFile& file = *opened.value();
  Result<Image> image = ReadImage(file, std::nullopt);
  if (!image) return image.failure();
  Result<std::optional<DescriptionBlock>> block = FindImageDescription(file);
  if (!block) return block.failure();
  ImageProperties properties;
  properties.file = fileName;
  properties.facts = FactsOf(*image);
  // The block's text is converted from code page 1252 so that FromText, which takes UTF-8, shows
  // it correctly. Without a block the description stays empty.
  if (block->has_value()) properties.description = core::Cp1252ToUtf8((*block)->text);
  properties.label = LabelText(image->sectors.bytes());
  return properties;
}

ImagePropertiesDialog::ImagePropertiesDialog(const ImageProperties& properties, QWidget* parent)
    : QDialog(parent) {
  setObjectName("imagePropertiesDialog");
  setWindowTitle(kImagePropertiesCaption);
  auto* form = new QFormLayout;
  // Wide enough for a SHA-256 in hex.
  const int fieldWidth = QFontMetrics(font()).horizontalAdvance(QString(68, QChar('0')));
  // Each call makes a field owned by the dialog and adds its row, so rows appear in the order of
  // the calls below.
  auto field = [&](const char* name, const char* caption, const QString& text) {
    auto* created = new QLineEdit(text, this);
    created->setObjectName(name);
    created->setReadOnly(true);
    created->setMinimumWidth(fieldWidth);
    // Moves the cursor to the start, so a text longer than the field, such as a long path, shows
    // its beginning.
    created->setCursorPosition(0);
    form->addRow(caption, created);
    return created;
  };
  const ImageFacts& facts = properties.facts;
  // Turns a string_view constant such as kNoneText into a QString.
  auto fromView = [](std::string_view text) { return ui::FromText(std::string(text)); };
  fileField = field("fileField", "File:", ui::FromPath(properties.file));
  formatField = field("formatField", "Format:", ui::FromText(facts.formatName));
  sectorsField = field("sectorsField", "Sectors:", ui::FromText(SectorsText(facts)));
  compressedField = field("compressedField", "Compressed:",
                          ui::FromText((facts.compressed ? "Yes (" : "No (") + PayloadText(facts) + ")"));
  ratioField = field("ratioField", "Ratio:", ui::FromText(RatioText(facts)));
  descriptionField = field("descriptionField", "Description:",
                           properties.description.empty() ? fromView(kNoneText) : ui::FromText(properties.description));
  labelField = field("labelField", "Volume label:", ui::FromText(properties.label));
  md5Field = field("md5Field", "MD5:", ui::FromText(facts.checksums.md5));
  sha1Field = field("sha1Field", "SHA-1:", ui::FromText(facts.checksums.sha1));
  sha256Field = field("sha256Field", "SHA-256:", ui::FromText(facts.checksums.sha256));

  buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->setObjectName("buttons");
  buttons->button(QDialogButtonBox::Close)->setObjectName("closeButton");
  // Only rejected needs a connection: Close has the reject role, and Escape also ends in reject.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

void ShowImageProperties(QWidget* parent, core::Dialogs& dialogs, const std::string& fileName,
                         files::FileSystem& fs) {
  Result<ImageProperties> properties = ReadImageProperties(fileName, fs);
  // On failure the user sees the message and no dialog is built.
  if (!properties) {
    dialogs.ShowMessage(properties.message());
    return;
  }
  // The dialog lives on the stack until the modal run returns. Going through ExecModal lets a
  // runner that is in place replace exec.
  ImagePropertiesDialog dialog(*properties, parent);
  ui::ExecModal(dialog);
}

}  // namespace vornak
