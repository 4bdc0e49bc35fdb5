/*
 * Builds the help window: a page control with two read-only, word-wrapping memos, and OK and Print
 * buttons. The window takes five sixths of the screen's width and two thirds of its height, and
 * LayoutControls places everything again from the outer size on each resize. Printing draws a
 * title, both page captions and each memo's displayed lines on one printer job, one PrintLineStep
 * apart, making each tab the active page before its lines are read.
 */
#include "help/help_window.h"

#include <QFontMetrics>
#include <QStringList>
#include <algorithm>

namespace vornak {
namespace {

// The window's controls are designed at 120 pixels per inch: their fonts are
// given as character heights in pixels at that resolution.
constexpr int kDesignPixelsPerInch = 120;
constexpr int kButtonWidth = 57;
constexpr int kButtonHeight = 25;
constexpr int kPageControlLeft = 20;
constexpr int kPageControlTop = 24;

// A design font's size in whole points, rounded: 17 pixels are 10 points.
int PointSizeOf(const QFont& font) {
  if (font.pointSize() > 0) return font.pointSize();
  // A font set in points is returned as it is; a pixel size is converted with 60 added to round to
  // the nearest point, so 13 pixels give (936 + 60) / 120 = 8 points.
  return (font.pixelSize() * 72 + kDesignPixelsPerInch / 2) / kDesignPixelsPerInch;
}

// Takes any range of C strings and makes each one line.
QStringList LinesOf(const auto& texts) {
  QStringList lines;
  for (const char* text : texts) lines << QString(text);
  return lines;
}

// Prints `lines` one step apart from `y` on; empty lines print nothing but
// take their step. Returns the position below the last line.
int PrintLines(forms::PrinterCanvas& canvas, const QStringList& lines, int x, int y, int step) {
  for (const QString& line : lines) {
    if (!line.isEmpty()) canvas.TextOut(x, y, line);
    y += step;
  }
  return y;
}

}  // namespace

int PrintLineStep(int pageHeight, int fontHeight) {
  // Both max calls keep a zero font height and a page shorter than one line from dividing by zero.
  // With pageHeight 6600 and fontHeight 100: 66 lines, and a step of 6600 / 66 + 8 = 108.
  const int linesPerPage = std::max(1, pageHeight / std::max(1, fontHeight));
  return pageHeight / linesPerPage + 8;
}

TFormHelp::TFormHelp(forms::Desktop& desktop, platform::Dialogs& dialogs, forms::Printer& printer)
    : TForm("FormHelp"), desktop_(desktop), dialogs_(dialogs), printer_(printer) {
  SetCaption(kHelpCaption);
  SetBorderStyle(forms::BorderStyle::Sizeable);
  SetPosition(forms::Position::ScreenCenter);
  SetWindowFont(forms::FontOf("MS Sans Serif", 13));
  // The controls must exist before the resize handler is set and FormCreate lays them out, since
  // LayoutControls uses every one of them.
  CreateControls();
  OnResize = [this] { FormResize(); };
  FormCreate();
}

// The layout rule gives the controls their places and sizes.
void TFormHelp::CreateControls() {
  PageControl1 = new forms::TPageControl(Client());
  // Created with no size; LayoutControls gives the real geometry.
  forms::Place(*PageControl1, "PageControl1", kPageControlLeft, kPageControlTop, 0, 0);
  PageControl1->setFont(forms::FontOf("MS Sans Serif", 17));

  // Adds a tab sheet holding a read-only memo with a vertical scroll bar and word wrap, stores the
  // memo through `memo`, and fills it from `texts`.
  auto page = [this](const QString& name, forms::TMemo*& memo, const QString& memoName, const auto& texts) {
    forms::TTabSheet* sheet = PageControl1->AddPage(name);
    memo = new forms::TMemo(sheet);
    forms::Place(*memo, memoName, 0, 0, 0, 0);
    memo->SetReadOnly(true);
    memo->SetScrollBars(forms::ScrollBars::Vertical);
    memo->SetWordWrap(true);
    memo->SetLines(LinesOf(texts));
    return sheet;
  };
  TabSheet1 = page("TabSheet1", Memo1, "Memo1", kSaveImageHelp);
  Memo1->setFont(forms::FontOf("MS Sans Serif", 17));
  // Memo2 takes its font from the page control.
  TabSheet2 = page("TabSheet2", Memo2, "Memo2", kRestoreImageHelp);

  BtnOk = new forms::TButton(Client());
  forms::Place(*BtnOk, "BtnOk", 0, 0, kButtonWidth, kButtonHeight);
  BtnOk->SetCaption(kHelpOkCaption);
  BtnOk->OnClick = [this] { BtnOkClick(); };

  BtnPrint = new forms::TButton(Client());
  forms::Place(*BtnPrint, "BtnPrint", 0, 0, kButtonWidth, kButtonHeight);
  BtnPrint->SetCaption(kHelpPrintCaption);
  BtnPrint->OnClick = [this] { BtnPrintClick(); };
}

void TFormHelp::FormCreate() {
  const QSize screen = desktop_.ScreenSize();
  // Division comes first: a 1920 by 1080 screen gives 1920 / 6 * 5 = 1600 by 1080 / 3 * 2 = 720.
  SetOuterSize(screen.width() / 6 * 5, screen.height() / 3 * 2);
  LayoutControls();
  TabSheet1->SetCaption(kSaveImagePage);
  TabSheet2->SetCaption(kRestoreImagePage);
  PageControl1->SetActivePage(TabSheet1);
}

void TFormHelp::LayoutControls() {
  const int w = OuterWidth();
  const int h = OuterHeight();
  const QFontMetrics windowFont(font());
  const int letterWidth = windowFont.horizontalAdvance("A");
  const int letterHeight = windowFont.height();

  // The page control is 50 pixels narrower than the window, never negative, and three quarters of
  // its height rounded down by twentieths: h = 720 gives 36 * 15 = 540.
  const int pageWidth = std::max(0, w - 50);
  const int pageHeight = h / 20 * 15;
  PageControl1->setGeometry(kPageControlLeft, kPageControlTop, pageWidth, pageHeight);
  for (forms::TMemo* memo : {Memo1, Memo2}) {
    // Each memo is one letter narrower and two lines shorter than the page control, clamped at 0.
    memo->setGeometry(0, 0, std::max(0, pageWidth - letterWidth), std::max(0, pageHeight - 2 * letterHeight));
  }
  // Centres the buttons in the space below the page control: h 720, pageHeight 540 and a 25-pixel
  // button give (720 - 540 - 25) / 2 + 540 = 617.
  const int buttonTop = (h - pageHeight - BtnOk->height()) / 2 + pageHeight;
  BtnOk->move((w - BtnOk->width()) / 2, buttonTop);
  // OK is centred across the window; Print lines up with the page control's right edge.
  BtnPrint->move(kPageControlLeft + pageWidth - BtnPrint->width(), buttonTop);
}

void TFormHelp::BtnPrintClick() {
  PageControl1->SetActivePage(TabSheet1);
  // When the job cannot begin, the message is shown and nothing is printed; EndDoc is not called.
  if (const Status begun = printer_.BeginDoc(); !begun) {
    dialogs_.ShowMessage(begun.message());
    return;
  }
  const int pageHeight = printer_.PageHeight();
  forms::PrinterCanvas& canvas = printer_.Canvas();
  // Both pages print in Memo1's family and point size.
  canvas.SetFont(Memo1->font().family(), PointSizeOf(Memo1->font()));
  const int step = PrintLineStep(pageHeight, canvas.FontHeight());
  const int inch = canvas.PixelsPerInch();
  // Lines start one inch from the left, the first half an inch from the top.
  const int x = inch;
  int y = inch / 2;

  canvas.TextOut(x, y, kPrintTitle);
  y += 2 * step;
  canvas.TextOut(x, y, kSaveImagePage);
  y += 2 * step;
  y = PrintLines(canvas, Memo1->DisplayLines(), x, y, step);
  y += step;
  // The separator is indented two inches.
  canvas.TextOut(2 * inch, y, kPrintSeparator);

  PageControl1->SetActivePage(TabSheet2);
  y += step;
  canvas.TextOut(x, y, kRestoreImagePage);
  y += 2 * step;
  PrintLines(canvas, Memo2->DisplayLines(), x, y, step);

  // A failure to end the job is shown as a message.
  if (const Status ended = printer_.EndDoc(); !ended) dialogs_.ShowMessage(ended.message());
}

}  // namespace vornak
