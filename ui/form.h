#pragma once

// The progress dialog's window: a top-level window whose controls stand at
// positions of their own in its client area, shown and hidden on demand, and
// closed only when OnCloseQuery agrees.

#include <QFont>
#include <QMainWindow>
#include <QSize>
#include <QString>
#include <functional>

#include "ui/events.h"
#include "ui/window.h"

namespace vornak::ui {

enum class BorderStyle {
  Sizeable,  // a resizable window with minimise and maximise buttons
  Dialog,    // fixed size (from the client size set after it); the title bar
             // holds only the close box
};

enum class Position {
  Designed,      // where Qt puts it
  ScreenCenter,  // centred on the screen when first shown
};

class Form : public SizedWindow<QMainWindow> {
 public:
  // `name` is the window's object name, as in "progressDialog".
  explicit Form(const QString& name);
  ~Form() override;

  void SetCaption(const QString& caption) { setWindowTitle(caption); }
  QString Caption() const { return windowTitle(); }

  // The parent of the controls, and their origin.
  QWidget* Client() const { return client_; }
  void SetClientSize(int width, int height);

  void SetBorderStyle(BorderStyle style);
  void SetStayOnTop(bool onTop) { setWindowFlag(Qt::WindowStaysOnTopHint, onTop); }
  void SetPosition(Position position);
  void SetWindowFont(const QFont& font) { setFont(font); }

  void Show();
  // Asks OnCloseQuery; when it agrees, hides the window.
  void Close();

  std::function<void(bool& canClose)> OnCloseQuery;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  bool CloseQuery();

  QWidget* client_;
  BorderStyle borderStyle_ = BorderStyle::Sizeable;
};

}  // namespace vornak::ui
