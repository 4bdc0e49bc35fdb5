#pragma once

// The help window: two pages of instructions, one for saving a disk to an
// image and one for restoring an image to a disk, that can be printed on the
// default printer. Created with the main window and shown modally from the
// Help menu; it keeps its size and its shown page between showings.

#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>

#include "ui/help_texts.h"
#include "core/dialogs.h"
#include "ui/desktop.h"
#include "ui/printer.h"
#include "ui/window.h"

namespace vornak {

// The distance between printed lines: the page holds N = pageHeight div
// fontHeight lines of the font's height, and each step is a page's N-th part
// plus 8 pixels. A page shorter than one line counts as holding one.
int PrintLineStep(int pageHeight, int fontHeight);

class HelpWindow final : public ui::SizedWindow<QDialog> {
 public:
  // Sizes itself from the desktop's screen; prints on `printer` and tells
  // through `dialogs` when it cannot.
  HelpWindow(ui::Desktop& desktop, core::Dialogs& dialogs, ui::Printer& printer);

  QTabWidget* pages;
  QWidget* saveImagePage;
  QPlainTextEdit* saveImageText;
  QWidget* restoreImagePage;
  QPlainTextEdit* restoreImageText;
  QPushButton* okButton;
  QPushButton* printButton;

  // Prints both pages as one job of one page, leaving the "Restore Image"
  // page shown.
  void Print();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CreateControls();
  // Places the pages, the two text boxes and the buttons from the window's
  // outer size.
  void LayoutControls();

  ui::Desktop& desktop_;
  core::Dialogs& dialogs_;
  ui::Printer& printer_;
};

}  // namespace vornak
