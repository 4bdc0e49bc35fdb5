/*
 * Wraps a QMainWindow whose central widget holds the controls. The border style decides whether a
 * client size fixes the window or only resizes it. Every close, whether from code or from the
 * user, goes through OnCloseQuery first.
 */
#include "ui/form.h"

#include <QCloseEvent>

namespace vornak::ui {

Form::Form(const QString& name) : client_(new QWidget(this)) {
  setObjectName(name);
  client_->setObjectName(name + "Client");
  setCentralWidget(client_);
}

Form::~Form() = default;

// Under the Dialog style the new size is also fixed, so the user cannot resize the window by hand
// afterwards.
void Form::SetClientSize(int width, int height) {
  if (borderStyle_ == BorderStyle::Dialog) {
    SetFixedDialogBorder(*this, QSize(width, height));
  } else {
    resize(width, height);
  }
}

// Switching to Dialog fixes the current size, so a SetClientSize call made afterwards fixes the
// size it sets instead.
void Form::SetBorderStyle(BorderStyle style) {
  borderStyle_ = style;
  if (style == BorderStyle::Dialog) {
    SetFixedDialogBorder(*this, size());
  } else {
    SetSizeableBorder(*this);
  }
}

void Form::SetPosition(Position position) {
  if (position == Position::ScreenCenter) CentreWhenShown();
}

void Form::Show() {
  show();
  raise();
}

bool Form::CloseQuery() {
  // It starts true, so a handler that leaves it alone lets the window close; the handler sets it
  // false to keep the window open.
  bool canClose = true;
  Fire(OnCloseQuery, canClose);
  return canClose;
}

void Form::Close() {
  if (CloseQuery()) hide();
}

void Form::closeEvent(QCloseEvent* event) {
  // The window is hidden by our own code, never destroyed: it lives as long
  // as the main window.
  event->ignore();
  if (CloseQuery()) hide();
}

}  // namespace vornak::ui
