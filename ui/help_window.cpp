#include "ui/help_window.h"

#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>
#include <QStringList>
#include <algorithm>

#include "ui/controls.h"

namespace vornak {
namespace {

// The window's controls are designed at 120 pixels per inch: their fonts are
// given as character heights in pixels at that resolution.
constexpr int kDesignPixelsPerInch = 120;
constexpr int kButtonWidth = 57;
constexpr int kButtonHeight = 25;
constexpr int kPagesLeft = 20;
constexpr int kPagesTop = 24;

// A design font's size in whole points, rounded: 17 pixels are 10 points.
int PointSizeOf(const QFont& font) {
  if (font.pointSize() > 0) return font.pointSize();
  return (font.pixelSize() * 72 + kDesignPixelsPerInch / 2) / kDesignPixelsPerInch;
}

QString TextOf(const auto& lines) {
  QStringList text;
  for (const char* line : lines) text << QString(line);
  return text.join('\n');
}

// Writes `text` with the top-left corner of its line at (x, y). Text beyond
// the printable area is cut off by the printer.
void TextOut(QPainter& painter, int x, int y, const QString& text) {
  // Qt places text by its baseline; the line's top lies one ascent above.
  painter.drawText(x, y + painter.fontMetrics().ascent(), text);
}

// Prints `lines` one step apart from `y` on; empty lines print nothing but
// take their step. Returns the position below the last line.
int PrintLines(QPainter& painter, const QStringList& lines, int x, int y, int step) {
  for (const QString& line : lines) {
    if (!line.isEmpty()) TextOut(painter, x, y, line);
    y += step;
  }
  return y;
}

}  // namespace

int PrintLineStep(int pageHeight, int fontHeight) {
  const int linesPerPage = std::max(1, pageHeight / std::max(1, fontHeight));
  return pageHeight / linesPerPage + 8;
}

HelpWindow::HelpWindow(ui::Desktop& desktop, core::Dialogs& dialogs, ui::Printer& printer)
    : desktop_(desktop), dialogs_(dialogs), printer_(printer) {
  setObjectName("helpWindow");
  setWindowTitle(kHelpCaption);
  ui::SetSizeableBorder(*this);
  ui::KeepOpenOnEscape(*this);
  CentreWhenShown();
  setFont(ui::FontOf("MS Sans Serif", 13));
  CreateControls();
  const QSize screen = desktop_.ScreenSize();
  SetOuterSize(screen.width() / 6 * 5, screen.height() / 3 * 2);
  LayoutControls();
  pages->setTabText(pages->indexOf(saveImagePage), kSaveImagePage);
  pages->setTabText(pages->indexOf(restoreImagePage), kRestoreImagePage);
  pages->setCurrentWidget(saveImagePage);
}

void HelpWindow::resizeEvent(QResizeEvent* event) {
  SizedWindow::resizeEvent(event);
  LayoutControls();
}

// The layout rule gives the controls their places and sizes.
void HelpWindow::CreateControls() {
  pages = new QTabWidget(this);
  ui::Place(*pages, "pages", kPagesLeft, kPagesTop, 0, 0);
  pages->setFont(ui::FontOf("MS Sans Serif", 17));

  auto page = [this](const QString& name, QPlainTextEdit*& box, const QString& boxName, const auto& texts) {
    auto* sheet = new QWidget(pages);
    sheet->setObjectName(name);
    pages->addTab(sheet, QString());
    box = new QPlainTextEdit(sheet);
    ui::Place(*box, boxName, 0, 0, 0, 0);
    box->setReadOnly(true);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    box->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    box->setPlainText(TextOf(texts));
    return sheet;
  };
  saveImagePage = page("saveImagePage", saveImageText, "saveImageText", kSaveImageHelp);
  saveImageText->setFont(ui::FontOf("MS Sans Serif", 17));
  // restoreImageText takes its font from `pages`.
  restoreImagePage = page("restoreImagePage", restoreImageText, "restoreImageText", kRestoreImageHelp);

  okButton = new QPushButton(kHelpOkCaption, this);
  ui::Place(*okButton, "okButton", 0, 0, kButtonWidth, kButtonHeight);
  connect(okButton, &QPushButton::clicked, this, &QWidget::close);

  printButton = new QPushButton(kHelpPrintCaption, this);
  ui::Place(*printButton, "printButton", 0, 0, kButtonWidth, kButtonHeight);
  connect(printButton, &QPushButton::clicked, this, &HelpWindow::Print);
}

void HelpWindow::LayoutControls() {
  const int w = OuterWidth();
  const int h = OuterHeight();
  const QFontMetrics windowFont(font());
  const int letterWidth = windowFont.horizontalAdvance("A");
  const int letterHeight = windowFont.height();

  const int pageWidth = std::max(0, w - 50);
  const int pageHeight = h / 20 * 15;
  pages->setGeometry(kPagesLeft, kPagesTop, pageWidth, pageHeight);
  for (QPlainTextEdit* box : {saveImageText, restoreImageText}) {
    box->setGeometry(0, 0, std::max(0, pageWidth - letterWidth), std::max(0, pageHeight - 2 * letterHeight));
  }
  const int buttonTop = (h - pageHeight - okButton->height()) / 2 + pageHeight;
  okButton->move((w - okButton->width()) / 2, buttonTop);
  printButton->move(kPagesLeft + pageWidth - printButton->width(), buttonTop);
}

void HelpWindow::Print() {
  pages->setCurrentWidget(saveImagePage);
  const Result<QPainter*> begun = printer_.Begin();
  if (!begun) {
    dialogs_.ShowMessage(begun.message());
    return;
  }
  QPainter& painter = **begun;
  // The printer's fonts are at its vertical resolution; points to printer
  // pixels are rounded to the nearest pixel.
  const int inch = painter.device()->logicalDpiY();
  const int fontHeight = (PointSizeOf(saveImageText->font()) * inch + 36) / 72;
  QFont font(saveImageText->font().family());
  font.setPixelSize(std::max(1, fontHeight));
  painter.setFont(font);
  const int step = PrintLineStep(painter.device()->height(), fontHeight);
  const int x = inch;
  int y = inch / 2;
  TextOut(painter, x, y, kPrintTitle);
  y += 2 * step;
  TextOut(painter, x, y, kSaveImagePage);
  y += 2 * step;
  y = PrintLines(painter, ui::DisplayLines(*saveImageText), x, y, step);
  y += step;
  TextOut(painter, 2 * inch, y, kPrintSeparator);
  pages->setCurrentWidget(restoreImagePage);
  y += step;
  TextOut(painter, x, y, kRestoreImagePage);
  y += 2 * step;
  PrintLines(painter, ui::DisplayLines(*restoreImageText), x, y, step);
  if (const Status ended = printer_.End(); !ended) dialogs_.ShowMessage(ended.message());
}

}  // namespace vornak
