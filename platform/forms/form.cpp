#include "platform/forms/form.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QWindow>
#include <algorithm>

#include "platform/forms/application.h"
#include "platform/forms/menus.h"

namespace vornak::forms {
namespace {

ModalRunner* g_modalRunner = nullptr;

}  // namespace

void SetModalRunner(ModalRunner* runner) { g_modalRunner = runner; }

Form::Form(const QString& name) : client_(new QWidget(this)) {
  setObjectName(name);
  client_->setObjectName(name + "Client");
  setCentralWidget(client_);
}

Form::~Form() = default;

void Form::SetMainMenu(MainMenu& menu) { setMenuBar(menu.Bar()); }

QMargins Form::FrameMargins() const {
  const QWindow* window = windowHandle();
  return window != nullptr ? window->frameMargins() : QMargins();
}

int Form::OuterWidth() const {
  const QMargins frame = FrameMargins();
  return width() + frame.left() + frame.right();
}

int Form::OuterHeight() const {
  const QMargins frame = FrameMargins();
  return height() + frame.top() + frame.bottom();
}

void Form::SetOuterSize(int width, int height) {
  outerSize_ = QSize(width, height);
  const QMargins frame = FrameMargins();
  appliedFrame_ = frame;
  appliedClient_ = QSize(std::max(0, width - frame.left() - frame.right()),
                         std::max(0, height - frame.top() - frame.bottom()));
  resize(appliedClient_);
  // Qt holds back the resize event of a hidden window until it is shown; the
  // window's own layout must hold from now on.
  if (!isVisible()) Fire(OnResize);
}

void Form::SetClientSize(int width, int height) {
  outerSize_.reset();
  const int menuHeight = menuWidget() != nullptr ? menuWidget()->sizeHint().height() : 0;
  if (borderStyle_ == BorderStyle::Dialog) {
    setFixedSize(width, height + menuHeight);
  } else {
    resize(width, height + menuHeight);
  }
}

void Form::SetBorderStyle(BorderStyle style) {
  borderStyle_ = style;
  if (style == BorderStyle::Dialog) {
    setWindowFlags((windowFlags() & Qt::WindowStaysOnTopHint) | Qt::Dialog |
                   Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  } else {
    setWindowFlags((windowFlags() & Qt::WindowStaysOnTopHint) | Qt::Window);
  }
}

void Form::SetStayOnTop(bool onTop) { setWindowFlag(Qt::WindowStaysOnTopHint, onTop); }

void Form::SetDesignedPosition(QPoint topLeft) {
  move(topLeft);
}

void Form::Show() {
  show();
  raise();
}

int Form::ShowModal() {
  if (g_modalRunner != nullptr) return g_modalRunner->RunModal(*this);
  return RunModalLoop();
}

int Form::RunModalLoop() {
  modalResult_ = kModalNone;
  setWindowModality(Qt::ApplicationModal);
  Show();
  activateWindow();
  QEventLoop loop;
  modalLoop_ = &loop;
  if (modalResult_ == kModalNone) loop.exec(QEventLoop::DialogExec);
  modalLoop_ = nullptr;
  hide();
  setWindowModality(Qt::NonModal);
  return modalResult_;
}

void Form::SetModalResult(int result) {
  modalResult_ = result;
  if (result != kModalNone && modalLoop_ != nullptr) modalLoop_->quit();
}

bool Form::CloseQuery() {
  bool canClose = true;
  Fire(OnCloseQuery, canClose);
  return canClose;
}

void Form::Close() {
  if (!CloseQuery()) return;
  ClosedByUser();
}

void Form::ClosedByUser() {
  if (modalLoop_ != nullptr) {
    SetModalResult(kModalCancel);
    return;
  }
  hide();
  Application* application = Application::Current();
  if (application != nullptr && application->MainForm() == this) application->Terminate();
}

void Form::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  Fire(OnResize);
}

void Form::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (placed_) return;
  placed_ = true;
  // The frame is known once the window exists: the outer size asked for
  // before holds with it.
  if (outerSize_) SetOuterSize(outerSize_->width(), outerSize_->height());
  Centre();
}

void Form::Centre() {
  if (position_ != Position::ScreenCenter) return;
  const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->geometry();
  move(area.x() + (area.width() - OuterWidth()) / 2, area.y() + (area.height() - OuterHeight()) / 2);
}

bool Form::event(QEvent* event) {
  const bool handled = QMainWindow::event(event);
  // When the window manager puts its frame around the shown window, the outer
  // size asked for (and the centring) must take the frame in. A size the user
  // has chosen since is left alone.
  // Qt tells of the new frame with no event of its own, so every event of
  // the shown window looks.
  if (placed_ && outerSize_ && isVisible() && FrameMargins() != appliedFrame_ && size() == appliedClient_) {
    SetOuterSize(outerSize_->width(), outerSize_->height());
    Centre();
  }
  return handled;
}

void Form::closeEvent(QCloseEvent* event) {
  // The window is hidden or the modal showing ended by our own code, never
  // destroyed: windows live until the program ends.
  event->ignore();
  if (CloseQuery()) ClosedByUser();
}

}  // namespace vornak::forms
