#pragma once

// The about box: the program's picture, name and version, a copyright notice
// and a comment, and an OK button that closes it. Created with the main
// window and shown modally from the Help menu.

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "ui/controls.h"
#include "ui/window.h"

namespace vornak {

inline constexpr const char* kAboutCaption = "About  Vornak";
inline constexpr const char* kProductName = "Vornak";
inline constexpr const char* kCopyrightNotice = "Copyright \u00a9 2026 Vornak";
inline constexpr const char* kComments = "FreeWare";

// "Version " and the version of this build.
QString VersionCaption();

class AboutBox final : public ui::SizedWindow<QDialog> {
 public:
  AboutBox();

  ui::Panel* panel;
  QLabel* picture;
  QLabel* productNameLabel;
  QLabel* versionLabel;
  QLabel* copyrightLabel;
  QLabel* commentsLabel;
  // The default button: Enter presses it wherever the focus is.
  QPushButton* okButton;
};

}  // namespace vornak
