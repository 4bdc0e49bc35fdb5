/*
 * Builds the about box: a panel with a raised inner and lowered outer bevel holds the program
 * picture, scaled to 100 by 100, and four plain-text labels, while the OK button below the panel
 * accepts the dialog. Plain text keeps any markup-like characters in a caption from being read as
 * rich text.
 */
#include "ui/about_box.h"

#include <QPixmap>

#include "core/version.h"
#include "ui/icons.h"
#include "ui/text.h"

namespace vornak {
namespace {

// The label is placed with a size of 0 by 0, and adjustSize then grows it to fit its caption, so
// each caption needs no fixed width.
QLabel* NewLabel(QWidget* parent, const QString& name, int left, int top, const QString& caption) {
  auto* label = new QLabel(caption, parent);
  label->setTextFormat(Qt::PlainText);
  ui::Place(*label, name, left, top, 0, 0);
  label->adjustSize();
  return label;
}

}  // namespace

QString VersionCaption() { return "Version " + ui::FromText(std::string(core::ProgramVersion())); }

AboutBox::AboutBox() {
  setObjectName("aboutBox");
  setWindowTitle(kAboutCaption);
  ui::SetFixedDialogBorder(*this, QSize(367, 241));
  ui::KeepOpenOnEscape(*this);
  CentreWhenShown();
  setFont(ui::FontOf("MS Sans Serif", 14));

  panel = new ui::Panel(ui::Bevel::Raised, ui::Bevel::Lowered, this);
  ui::Place(*panel, "panel", 10, 10, 346, 167);

  picture = new QLabel(panel);
  ui::Place(*picture, "picture", 10, 10, 100, 100);
  picture->setScaledContents(true);
  picture->setPixmap(QPixmap::fromImage(ui::ProgramPicture()));

  productNameLabel = NewLabel(panel, "productNameLabel", 132, 20, kProductName);
  versionLabel = NewLabel(panel, "versionLabel", 132, 49, VersionCaption());
  copyrightLabel = NewLabel(panel, "copyrightLabel", 130, 98, kCopyrightNotice);
  // The comment wraps within the panel, below the copyright notice.
  commentsLabel = new QLabel(kComments, panel);
  commentsLabel->setTextFormat(Qt::PlainText);
  commentsLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  commentsLabel->setWordWrap(true);
  // The label fills the rest of the panel with a 10-pixel margin: 346 - 130 - 10 = 206 pixels wide
  // and 167 - 128 - 10 = 29 high, so the comment wraps inside it.
  ui::Place(*commentsLabel, "commentsLabel", 130, 128, 346 - 130 - 10, 167 - 128 - 10);

  okButton = new QPushButton("OK", this);
  ui::Place(*okButton, "okButton", 137, 198, 92, 30);
  okButton->setDefault(true);
  connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace vornak
