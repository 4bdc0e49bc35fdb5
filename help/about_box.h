#pragma once

// The about box: the program's picture, name and version, a copyright notice
// and a comment, and an OK button that closes it. Created once at start-up
// and shown modally from the Help menu.

#include <QLabel>

#include "platform/forms/controls.h"
#include "platform/forms/form.h"

namespace vornak {

inline constexpr const char* kAboutCaption = "About  Vornak";
inline constexpr const char* kProductName = "Vornak";
inline constexpr const char* kCopyrightNotice = "Copyright \u00a9 2026 Vornak";
inline constexpr const char* kComments = "FreeWare";

// "Version " and the version of this build.
QString VersionCaption();

class AboutBox final : public forms::Form {
 public:
  AboutBox();

  forms::Panel* panel;
  QLabel* picture;
  forms::Label* productNameLabel;
  forms::Label* versionLabel;
  forms::Label* copyrightLabel;
  forms::Label* commentsLabel;
  forms::PushButton* okButton;

 protected:
  // Enter presses okButton, the box's default button, wherever the focus is.
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace vornak
