#include "help/about_box.h"

#include <QKeyEvent>
#include <QPixmap>

#include "platform/forms/icons.h"

namespace vornak {
namespace {

// Places the label by name at (left, top) with no width or height given, then sets its caption.
forms::Label* NewLabel(QWidget* parent, const QString& name, int left, int top, const QString& caption) {
  auto* label = new forms::Label(parent);
  forms::Place(*label, name, left, top, 0, 0);
  label->SetCaption(caption);
  return label;
}

}  // namespace

QString VersionCaption() { return QString("Version ") + VORNAK_VERSION; }

AboutBox::AboutBox() : Form("aboutBox") {
  SetCaption(kAboutCaption);
  SetBorderStyle(forms::BorderStyle::Dialog);
  SetPosition(forms::Position::ScreenCenter);
  SetWindowFont(forms::FontOf("MS Sans Serif", 14));
  SetClientSize(367, 241);
  // The dialog border is of a fixed size: the user cannot resize or maximise it.
  setFixedSize(size());

  panel = new forms::Panel(Client());
  forms::Place(*panel, "panel", 10, 10, 346, 167);
  panel->SetBevels(forms::Bevel::Raised, forms::Bevel::Lowered);

  picture = new QLabel(panel);
  forms::Place(*picture, "picture", 10, 10, 100, 100);
  picture->setScaledContents(true);
  picture->setPixmap(QPixmap::fromImage(forms::ProgramPicture()));

  productNameLabel = NewLabel(panel, "productNameLabel", 132, 20, kProductName);
  versionLabel = NewLabel(panel, "versionLabel", 132, 49, VersionCaption());
  copyrightLabel = NewLabel(panel, "copyrightLabel", 130, 98, kCopyrightNotice);
  // The comment wraps within the panel, below the copyright notice.
  commentsLabel = new forms::Label(panel);
  // Auto-size is off so that the size given below holds and word wrap has a fixed width to break
  // at.
  commentsLabel->SetAutoSize(false);
  commentsLabel->setWordWrap(true);
  // The sizes keep a 10-pixel margin inside the 346 by 167 panel: 346 - 130 - 10 = 206 wide and
  // 167 - 128 - 10 = 29 high.
  forms::Place(*commentsLabel, "commentsLabel", 130, 128, 346 - 130 - 10, 167 - 128 - 10);
  commentsLabel->SetCaption(kComments);

  okButton = new forms::PushButton(Client());
  forms::Place(*okButton, "okButton", 137, 198, 92, 30);
  okButton->SetCaption("OK");
  okButton->setDefault(true);
  okButton->OnClick = [this] { SetModalResult(forms::kModalOk); };
}

void AboutBox::keyPressEvent(QKeyEvent* event) {
  // Enter is handled here only while OK is enabled; every other key, and Enter on a disabled
  // button, goes to Form's handling.
  if (forms::IsEnter(*event) && okButton->isEnabled()) {
    okButton->click();
    return;
  }
  Form::keyPressEvent(event);
}

}  // namespace vornak
