#pragma once

// A menu bar that keeps the height of its line of menus while every menu is
// hidden, so that the window below it does not move when the menus are taken
// away during a transfer.

#include <QMenuBar>

namespace vornak::ui {

class MenuBar final : public QMenuBar {
 public:
  using QMenuBar::QMenuBar;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  int heightForWidth(int width) const override;

 private:
  bool AnyMenuShown() const;
  QSize Kept(QSize hint) const;

  mutable int shownHeight_ = 0;  // the height of the bar when it last showed a menu
};

}  // namespace vornak::ui
