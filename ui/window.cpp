#include "ui/window.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace vornak::ui {
namespace {

ModalRunner* g_modalRunner = nullptr;

// Takes Escape before QDialog turns it into a rejection.
class EscapeFilter final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

QMargins OuterSize::Frame() const {
  const QWindow* handle = window_.windowHandle();
  return handle != nullptr ? handle->frameMargins() : QMargins();
}

int OuterSize::Width() const {
  const QMargins frame = Frame();
  return window_.width() + frame.left() + frame.right();
}

int OuterSize::Height() const {
  const QMargins frame = Frame();
  return window_.height() + frame.top() + frame.bottom();
}

void OuterSize::Set(int width, int height) {
  asked_ = QSize(width, height);
  const QMargins frame = Frame();
  appliedFrame_ = frame;
  appliedInner_ = QSize(std::max(0, width - frame.left() - frame.right()),
                        std::max(0, height - frame.top() - frame.bottom()));
  window_.resize(appliedInner_);
}

void OuterSize::Shown() {
  if (placed_) return;
  placed_ = true;
  // The frame is known once the window exists: the outer size asked for
  // before holds with it.
  if (asked_) Set(asked_->width(), asked_->height());
  Centre();
}

void OuterSize::EventHandled() {
  // When the window manager puts its frame around the shown window, the outer
  // size asked for (and the centring) must take the frame in. A size the user
  // has chosen since is left alone. Qt tells of the new frame with no event
  // of its own, so every event of the shown window looks.
  if (placed_ && asked_ && window_.isVisible() && Frame() != appliedFrame_ && window_.size() == appliedInner_) {
    Set(asked_->width(), asked_->height());
    Centre();
  }
}

void OuterSize::Centre() {
  if (!centre_) return;
  const QScreen* screen = window_.screen() != nullptr ? window_.screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->geometry();
  window_.move(area.x() + (area.width() - Width()) / 2, area.y() + (area.height() - Height()) / 2);
}

void SetSizeableBorder(QWidget& window) {
  window.setWindowFlags((window.windowFlags() & Qt::WindowStaysOnTopHint) | Qt::Window);
}

void SetFixedDialogBorder(QWidget& window, QSize size) {
  window.setWindowFlags((window.windowFlags() & Qt::WindowStaysOnTopHint) | Qt::Dialog | Qt::CustomizeWindowHint |
                        Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  window.setFixedSize(size);
}

void KeepOpenOnEscape(QDialog& dialog) { dialog.installEventFilter(new EscapeFilter(&dialog)); }

void SetModalRunner(ModalRunner* runner) { g_modalRunner = runner; }

int ExecModal(QDialog& dialog) {
  if (g_modalRunner != nullptr) return g_modalRunner->RunModal(dialog);
  return dialog.exec();
}

}  // namespace vornak::ui
