/*
 * Implements Desktop with Qt: the primary screen's size, or an empty size when there is none, and
 * QApplication's beep.
 */
#include "ui/desktop.h"

#include <QApplication>
#include <QScreen>

namespace vornak::ui {
namespace {

class QtDesktop final : public Desktop {
 public:
  QSize ScreenSize() override {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->size() : QSize();
  }
  void Beep() override { QApplication::beep(); }
};

}  // namespace

Desktop& SystemDesktop() {
  // Created on the first call and shared by all later ones.
  static QtDesktop desktop;
  return desktop;
}

}  // namespace vornak::ui
