#include "platform/forms/menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>

namespace vornak::forms {
namespace {

// A menu bar that keeps the height of its line of menus while every menu is
// hidden, so that the window below it does not move.
class MenuBar final : public QMenuBar {
 public:
  using QMenuBar::QMenuBar;

  QSize sizeHint() const override {
    QSize hint = QMenuBar::sizeHint();
    if (AnyMenuShown()) {
      shownHeight_ = hint.height();
    } else {
      hint.setHeight(std::max(hint.height(), shownHeight_));
    }
    return hint;
  }
  QSize minimumSizeHint() const override { return Kept(QMenuBar::minimumSizeHint()); }
  int heightForWidth(int width) const override {
    const int height = QMenuBar::heightForWidth(width);
    return height < 0 ? height : Kept(QSize(width, height)).height();
  }

 private:
  bool AnyMenuShown() const {
    const QList<QAction*> menus = actions();
    return std::any_of(menus.begin(), menus.end(), [](const QAction* menu) { return menu->isVisible(); });
  }
  QSize Kept(QSize hint) const {
    if (!AnyMenuShown()) hint.setHeight(std::max(hint.height(), shownHeight_));
    return hint;
  }

  mutable int shownHeight_ = 0;  // the height of the bar when it last showed a menu
};

}  // namespace

MenuItem::MenuItem(QObject* owner, const QString& name, const QString& caption)
    : QObject(owner), caption_(caption), action_(new QAction(this)) {
  setObjectName(name);
  action_->setObjectName(name);
  // A separator is a line alone: a style draws the text of a separator
  // action as a heading above it.
  if (caption == "-") {
    action_->setSeparator(true);
  } else {
    action_->setText(caption);
  }
  QObject::connect(action_, &QAction::triggered, this, [this] { Triggered(); });
}

MenuItem& MenuItem::Add(MenuItem& item) {
  if (submenu_ == nullptr) {
    // The submenu's own action stands for this item from now on.
    submenu_ = new QMenu(caption_, qobject_cast<QWidget*>(parent()));
    submenu_->setObjectName(objectName() + "Menu");
    QAction* menuAction = submenu_->menuAction();
    menuAction->setObjectName(objectName());
    menuAction->setEnabled(action_->isEnabled());
    menuAction->setVisible(action_->isVisible());
    for (QObject* holder : action_->associatedObjects()) {
      if (auto* widget = qobject_cast<QWidget*>(holder)) {
        widget->insertAction(action_, menuAction);
        widget->removeAction(action_);
      }
    }
    delete action_;
    action_ = menuAction;
  }
  submenu_->addAction(item.action_);
  item.parentItem_ = this;
  items_.push_back(&item);
  return item;
}

MenuItem& MenuItem::AddSeparator() { return Add(*new MenuItem(this, QString(), "-")); }

QString MenuItem::Caption() const { return caption_; }

// A check mark is drawn only while an item is checked; the mark never changes
// by itself when the item is chosen.
void MenuItem::SetChecked(bool checked) {
  checked_ = checked;
  action_->setCheckable(checked);
  action_->setChecked(checked);
}

bool MenuItem::Enabled() const { return action_->isEnabled(); }
void MenuItem::SetEnabled(bool enabled) { action_->setEnabled(enabled); }
bool MenuItem::Visible() const { return action_->isVisible(); }
void MenuItem::SetVisible(bool visible) { action_->setVisible(visible); }
bool MenuItem::IsSeparator() const { return action_->isSeparator(); }

void MenuItem::Click() {
  if (submenu_ != nullptr) return;
  for (const MenuItem* item = this; item != nullptr; item = item->parentItem_) {
    if (!item->Enabled() || !item->Visible()) return;
  }
  action_->trigger();
}

void MenuItem::Triggered() {
  // Qt has just toggled a checkable action; the item's own state stands.
  action_->setChecked(checked_);
  Fire(OnClick);
}

MainMenu::MainMenu(QWidget* owner, const QString& name) : QObject(owner), bar_(new MenuBar(owner)) {
  setObjectName(name);
  bar_->setObjectName(name);
}

MenuItem& MainMenu::Add(MenuItem& item) {
  bar_->addAction(item.Action());
  items_.push_back(&item);
  return item;
}

}  // namespace vornak::forms
