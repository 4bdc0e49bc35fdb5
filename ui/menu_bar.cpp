/*
 * Overrides the bar's size hints so that, while every menu action is hidden, the bar still reports
 * at least the height it had when a menu showed. sizeHint records that height; the other two hints
 * only apply it through Kept.
 */
#include "ui/menu_bar.h"

#include <QAction>
#include <algorithm>

namespace vornak::ui {

QSize MenuBar::sizeHint() const {
  QSize hint = QMenuBar::sizeHint();
  if (AnyMenuShown()) {
    // Only this const method records the height, hence the mutable member.
    shownHeight_ = hint.height();
  } else {
    hint.setHeight(std::max(hint.height(), shownHeight_));
  }
  return hint;
}

QSize MenuBar::minimumSizeHint() const { return Kept(QMenuBar::minimumSizeHint()); }

int MenuBar::heightForWidth(int width) const {
  const int height = QMenuBar::heightForWidth(width);
  // A negative result means no height-for-width and is passed on unchanged.
  return height < 0 ? height : Kept(QSize(width, height)).height();
}

bool MenuBar::AnyMenuShown() const {
  const QList<QAction*> menus = actions();
  return std::any_of(menus.begin(), menus.end(), [](const QAction* menu) { return menu->isVisible(); });
}

QSize MenuBar::Kept(QSize hint) const {
  if (!AnyMenuShown()) hint.setHeight(std::max(hint.height(), shownHeight_));
  return hint;
}

}  // namespace vornak::ui
