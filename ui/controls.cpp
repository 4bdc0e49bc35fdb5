#include "ui/controls.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <algorithm>

namespace vornak::ui {

bool IsEnter(const QKeyEvent& event) {
  return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
}

QFont FontOf(const QString& family, int pixelHeight) {
  QFont font(family);
  font.setPixelSize(pixelHeight);
  return font;
}

void Place(QWidget& control, const QString& name, int left, int top, int width, int height) {
  control.setObjectName(name);
  control.setGeometry(left, top, width, height);
}

NameBox::NameBox(QWidget* parent) : QLineEdit(parent) {}

void NameBox::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // A key pressed here and released elsewhere is no key of the box.
  pressed_.clear();
  // The window losing the focus, a menu opened with the mouse, and the menu
  // bar taking the keyboard (Alt, Alt+letter) do not leave the box.
  const Qt::FocusReason reason = event->reason();
  if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
      reason != Qt::MenuBarFocusReason) {
    emit exited();
  }
}

void NameBox::keyPressEvent(QKeyEvent* event) {
  if (!event->isAutoRepeat()) pressed_.insert(event->key());
  QLineEdit::keyPressEvent(event);
}

void NameBox::keyReleaseEvent(QKeyEvent* event) {
  QLineEdit::keyReleaseEvent(event);
  // Only the release of a key pressed in the box counts: Enter that closed a
  // message box on its press is released here, but was not typed here.
  if (event->isAutoRepeat() || pressed_.erase(event->key()) == 0) return;
  emit keyReleased(IsEnter(*event) ? int{Qt::Key_Return} : event->key());
}

LimitedTextEdit::LimitedTextEdit(int maxLength, QWidget* parent) : QPlainTextEdit(parent), maxLength_(maxLength) {}

void AppendLine(QPlainTextEdit& box, const QString& line) {
  // The text is empty or ends with a line break exactly when its last
  // paragraph is empty; otherwise the new line starts after a break.
  const bool atLineStart = box.document()->lastBlock().text().isEmpty();
  QString added = atLineStart ? line : "\n" + line;
  if (line.isEmpty()) added += '\n';
  QTextCursor cursor(box.document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(added);
}

QStringList DisplayLines(const QPlainTextEdit& box) {
  QTextDocument* document = box.document();
  QStringList lines;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    QTextLayout* layout = block.layout();
    // Blocks are laid out when first drawn; asking for the block's area lays
    // out one that has not been drawn yet.
    if (layout->lineCount() == 0) document->documentLayout()->blockBoundingRect(block);
    for (int i = 0; i < layout->lineCount(); ++i) {
      const QTextLine line = layout->lineAt(i);
      lines << block.text().mid(line.textStart(), line.textLength());
    }
  }
  return lines;
}

int LimitedTextEdit::Length() const { return document()->characterCount() - 1; }

int LimitedTextEdit::Room() const {
  const int selected = static_cast<int>(textCursor().selectedText().size());
  return maxLength_ - (Length() - selected);
}

void LimitedTextEdit::keyPressEvent(QKeyEvent* event) {
  if (!isReadOnly()) {
    const QString typed = IsEnter(*event) ? QString("\n") : event->text();
    const bool inserts = !typed.isEmpty() && (typed == "\n" || typed.at(0).isPrint());
    if (inserts && typed.size() > Room()) {
      event->accept();
      return;
    }
  }
  QPlainTextEdit::keyPressEvent(event);
}

void LimitedTextEdit::insertFromMimeData(const QMimeData* source) {
  if (source == nullptr || !source->hasText()) {
    QPlainTextEdit::insertFromMimeData(source);
    return;
  }
  QString text = source->text();
  text.replace("\r\n", "\n");
  insertPlainText(text.left(std::max(0, Room())));
}

Panel::Panel(Bevel inner, Bevel outer, QWidget* parent) : QFrame(parent), inner_(inner), outer_(outer) {
  setFrameShape(QFrame::NoFrame);
  setAutoFillBackground(true);
}

void Panel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  QRect edge = rect().adjusted(0, 0, -1, -1);
  // Each bevel is a one-pixel ring: light above and left when raised, dark
  // there when lowered; the inner ring lies inside the outer one.
  auto ring = [&](Bevel bevel) {
    if (bevel == Bevel::None) return;
    const QColor light = palette().color(QPalette::Light);
    const QColor dark = palette().color(QPalette::Dark);
    painter.setPen(bevel == Bevel::Raised ? light : dark);
    painter.drawLine(edge.topLeft(), edge.topRight());
    painter.drawLine(edge.topLeft(), edge.bottomLeft());
    painter.setPen(bevel == Bevel::Raised ? dark : light);
    painter.drawLine(edge.bottomLeft(), edge.bottomRight());
    painter.drawLine(edge.topRight(), edge.bottomRight());
    edge.adjust(1, 1, -1, -1);
  };
  ring(outer_);
  ring(inner_);
}

RadioGroup::RadioGroup(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {
  group_.setExclusive(true);
}

QRadioButton* RadioGroup::AddButton(const QString& text) {
  auto* button = new QRadioButton(text, this);
  button->setFont(font());
  group_.addButton(button, static_cast<int>(group_.buttons().size()));
  button->show();
  Arrange();
  return button;
}

void RadioGroup::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  Arrange();
}

// The items share the area below the caption in rows of equal height, the
// spare pixels split above and below them.
void RadioGroup::Arrange() {
  const QList<QAbstractButton*> buttons = group_.buttons();
  if (buttons.empty()) return;
  const int count = static_cast<int>(buttons.size());
  const int captionHeight = fontMetrics().height();
  const int area = std::max(0, height() - captionHeight - 5);
  const int rowHeight = area / count;
  const int top = captionHeight + 1 + (area % count) / 2;
  for (int i = 0; i < count; ++i) {
    group_.button(i)->setGeometry(8, top + i * rowHeight, std::max(0, width() - 16), rowHeight);
  }
}

QProgressBar* NewProgressBar(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  bar->setTextVisible(false);
  bar->setRange(0, 100);
  bar->setValue(0);
  return bar;
}

}  // namespace vornak::ui
