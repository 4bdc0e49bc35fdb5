#pragma once

// The rescue options of the window's saves: further passes over the sectors
// still unread, and a ddrescue map kept beside the image. They last as long
// as the window; no settings file holds them.

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QSpinBox>

namespace vornak {

inline constexpr const char* kRescueCaption = "Rescue";
// The most further passes the window offers.
inline constexpr int kMostFurtherPasses = 10;

struct RescueSettings {
  int furtherPasses = 0;  // SaveOptions::retries
  bool keepMap = false;   // IMAGE.map beside the image

  bool operator==(const RescueSettings&) const = default;
};

// OK takes what the controls show; Cancel or Escape leaves the settings as they were.
class RescueDialog final : public QDialog {
 public:
  RescueDialog();

  QSpinBox* passesBox;
  QCheckBox* mapBox;
  QDialogButtonBox* buttons;
};

// Shows `dialog` modally on `current`: the settings chosen on OK, else `current`.
RescueSettings AskForRescue(RescueDialog& dialog, const RescueSettings& current);

}  // namespace vornak
