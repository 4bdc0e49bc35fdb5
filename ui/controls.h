#pragma once

// The controls where Qt's own widget lacks a behaviour the windows rely on:
// the name box's exit and key-up rules, a text box's length limit, bevelled
// panels and radio groups laid out in rows; and the progress bar of the
// progress dialog. Positions are in pixels, set by the
// windows' own layout. Everything else is Qt's own class.

#include <QButtonGroup>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <set>

#include <QKeyEvent>

namespace vornak::ui {

// True for the Return key and the keypad's Enter.
bool IsEnter(const QKeyEvent& event);

// A font by family and character height in pixels.
QFont FontOf(const QString& family, int pixelHeight);

// Gives `control` its name and puts it at (left, top) with the given size.
void Place(QWidget& control, const QString& name, int left, int top, int width, int height);

// The single-line box where a file name is typed.
class NameBox final : public QLineEdit {
  Q_OBJECT

 public:
  explicit NameBox(QWidget* parent);

 signals:
  // The keyboard focus moved from the box to another control of the window
  // (not when the window itself loses the focus or a menu opens, by mouse or
  // keyboard).
  void exited();
  // A key pressed in the box was released there: Qt::Key_Return for either
  // Enter key, else Qt's key code.
  void keyReleased(int key);

 protected:
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  std::set<int> pressed_;  // keys pressed in the box and not yet released
};

// A multi-line text box that takes at most a number of characters from the
// user (a line break counts as one); the program's own texts are not limited.
class LimitedTextEdit final : public QPlainTextEdit {
 public:
  LimitedTextEdit(int maxLength, QWidget* parent);
  int Length() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  int Room() const;
  int maxLength_;
};

// Adds `line` as the box's last line: a text that is empty or ends with a
// line break takes it as it is, any other after a line break. An empty line
// is a line break of its own.
void AppendLine(QPlainTextEdit& box, const QString& line);
// The lines as the box shows them, long lines broken where it wraps them.
QStringList DisplayLines(const QPlainTextEdit& box);

enum class Bevel { None, Lowered, Raised };

// A panel drawn with an outer and an inner one-pixel bevel.
class Panel final : public QFrame {
 public:
  Panel(Bevel inner, Bevel outer, QWidget* parent);
  Bevel BevelInner() const { return inner_; }
  Bevel BevelOuter() const { return outer_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Bevel inner_;
  Bevel outer_;
};

// A framed group of radio buttons in rows of equal height below the caption,
// exclusive through its QButtonGroup, whose ids count the buttons from 0.
class RadioGroup final : public QGroupBox {
 public:
  RadioGroup(const QString& caption, QWidget* parent);

  QRadioButton* AddButton(const QString& text);
  QButtonGroup* Buttons() { return &group_; }
  const QButtonGroup* Buttons() const { return &group_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Arrange();

  QButtonGroup group_;
};

// A progress bar without a percentage text, from 0 to 100, at 0.
QProgressBar* NewProgressBar(QWidget* parent);

}  // namespace vornak::ui
