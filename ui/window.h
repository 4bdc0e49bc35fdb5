#pragma once

// What the program's windows share beyond Qt's own classes: a size given
// with the window manager's frame included, centring on the screen, the
// window flags of a dialog of fixed size, and the modal showing of dialogs
// through a seam that tests script.

#include <QCoreApplication>
#include <QDialog>
#include <QResizeEvent>
#include <QMargins>
#include <QSize>
#include <optional>

class QWidget;

namespace vornak::ui {

// The outer size of a top-level window, frame included, and its centring on
// the screen. A window manager tells the frame only after the window is
// shown, so the window reports its show and every event here, and the size
// asked for is applied again once the frame is known.
class OuterSize {
 public:
  explicit OuterSize(QWidget& window) : window_(window) {}

  int Width() const;
  int Height() const;
  // Sizes the window so that it measures width x height with its frame.
  void Set(int width, int height);
  // Centres the window on its screen, frame included, when it is first shown.
  void CentreWhenShown() { centre_ = true; }

  void Shown();
  void EventHandled();

 private:
  QMargins Frame() const;
  void Centre();

  QWidget& window_;
  std::optional<QSize> asked_;
  // The frame and the inner size the outer size was last applied with.
  QMargins appliedFrame_;
  QSize appliedInner_;
  bool centre_ = false;
  bool placed_ = false;
};

// A top-level window of class Base (QMainWindow or QDialog) with an outer
// size and centring.
template <typename Base>
class SizedWindow : public Base {
 public:
  using Base::Base;

  int OuterWidth() const { return outerSize_.Width(); }
  int OuterHeight() const { return outerSize_.Height(); }
  // Qt holds back the resize event of a hidden window until it is shown; the
  // window's layout holds from the call on all the same.
  void SetOuterSize(int width, int height) {
    outerSize_.Set(width, height);
    if (!this->isVisible()) {
      QResizeEvent resized(this->size(), this->size());
      QCoreApplication::sendEvent(this, &resized);
    }
  }
  void CentreWhenShown() { outerSize_.CentreWhenShown(); }

 protected:
  void showEvent(QShowEvent* event) override {
    Base::showEvent(event);
    outerSize_.Shown();
  }
  bool event(QEvent* event) override {
    const bool handled = Base::event(event);
    outerSize_.EventHandled();
    return handled;
  }

 private:
  OuterSize outerSize_{*this};
};

// A resizable window with minimise and maximise buttons.
void SetSizeableBorder(QWidget& window);
// A dialog of a fixed size, inside its frame, whose title bar holds only the
// close box.
void SetFixedDialogBorder(QWidget& window, QSize size);

// Escape leaves `dialog` open: it closes only through its buttons and the
// close box.
void KeepOpenOnEscape(QDialog& dialog);

// Runs the modal showings of dialogs. Tests put a scripted one in place so
// that no test waits on a window.
class ModalRunner {
 public:
  virtual ~ModalRunner() = default;
  // Shows `dialog` modally and returns its result (QDialog::Accepted or
  // QDialog::Rejected).
  virtual int RunModal(QDialog& dialog) = 0;
};
// Replaces the runner of modal showings; nullptr restores QDialog::exec.
void SetModalRunner(ModalRunner* runner);
// Shows `dialog` modally, through the runner in place.
int ExecModal(QDialog& dialog);

}  // namespace vornak::ui
