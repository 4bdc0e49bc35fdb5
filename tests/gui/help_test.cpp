// The help window: its size and layout from the screen, the two pages of
// instructions, closing it, and printing both pages on a printer that records
// every string and its place, through Qt into a PDF file, and on a machine
// without a printer.

#include <QFile>
#include <QPaintEngine>
#include <QPainter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <set>

#include "ui/help_window.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/fixtures.h"
#include "tests/support/scripted_dialogs.h"
#include "ui/printer.h"

namespace vornak {
namespace {

using test::ProcessEvents;

// The instructions as the user must see them, blanks and quotes included.
const QStringList kSaveLines{
      "Step 1: ",
      "             Insert the required disk in the drive you intend to use (A: or B:)  .",
      "To check the contents of the disk , go to:   Edit->Display Files->From Disk.",
      "(Note: This will ONLY show the files in the root directory.)",
      "",
      "Step 2:  ",
      "             Select the drive to use by clicking on the appropriate letter (A: or B:),",
      "in the drive box, or by selecting from the \"File\" menu.",
      "",
      "Step 3:",
      "             Check that \"Save Image\" is selected in the \"Action to Perform\" box,",
      "",
      "Step 4:",
      "             Enter a file name in the \"Save Image to...\" field, either by typing directly",
      "in the box or by clicking \"Browse\" and selecting from the dialog box.",
      "",
      "Note: If you would like to enter a description or some other text that will be",
      "included with the image make sure: Options->Include Description  is checked.",
      "To change an existing description or add a description to an existing image,",
      "select the file name as in Step 4, then go to  Options->Edit Description.",
      "",
      "Step 5:",
      "              Note the long button near the bottom of the window, as you change ",
      "actions and drives, the procedure to be performed is displayed on this button ,",
      "IE: \"Save Image of DRIVE A: to File.\"",
      "Click this button to begin saving the disk image to file OR select",
      "Options -> Save Image-> Save From  A:  (or B:)",
      "While the copy is proceeding, a progress bar will indicate the percentage ",
      "completed.",
      "You may end the procedure by clicking the \"Cancel\" button.",
};
const QStringList kRestoreLines{
      "Step 1: ",
      "             Insert a formatted disk in the drive you intend to use (A: or B:)  . Any data",
      "already on the disk will be overwritten by the new image.",
      "To check the contents of the disk ,go to Edit->Display Files->From Disk",
      "(Note: This will ONLY show the files in the root directory.)",
      "",
      "Step 2: ",
      "              Select the drive to use by clicking on the appropriate letter (A: or B:),",
      "in the drive box, or by selecting from the \"File\" menu.",
      "",
      "Step 3:",
      "             Check that \"Restore Image\" is selected in the \"Action to Perform\" box.",
      "",
      "Step 4:",
      "              Enter a file name in the \"Restore Image from...\"  field, either by typing ",
      "directly   in the box or by clicking \"Browse\" and selecting from the  dialog box.",
      "To check which files are  contained in the image file go to:  ",
      " Edit->Display Files->From Image",
      "(Note: This will ONLY show the files in the root directory.)",
      "",
      "Step 5: ",
      "             Note the long button near the bottom of the window, as you change ",
      "actions and drives, the procedure to be performed is displayed on this button,",
      " IE: \"Restore Image to DRIVE A: \"",
      "Click this button to begin restoring the image to disk  OR select ",
      "Options -> Restore Image -> Restore to A: (or B:)",
      "While the restore is proceeding, a progress bar will indicate the  percentage  ",
      "completed.",
      "You may end the procedure by clicking the \"Cancel\" button. ",
};

// A printer whose page records every string drawn on it and where its line's
// top went: a page of `pageHeight` printer pixels at `pixelsPerInch`.
class RecordingPrinter final : public ui::Printer, public QPaintDevice {
 public:
  struct Text {
    int x;
    int y;
    QString text;
    bool operator==(const Text&) const = default;
  };

  int pageHeight = 1000;
  int pixelsPerInch = 100;
  Status beginResult = Ok();
  Status endResult = Ok();

  std::vector<Text> texts;
  // The typefaces the texts were drawn in, with their pixel sizes.
  std::set<std::pair<QString, int>> fonts;
  int begun = 0;
  int ended = 0;

  ~RecordingPrinter() override {
    if (painter_.isActive()) painter_.end();
  }

  Result<QPainter*> Begin() override {
    ++begun;
    EXPECT_FALSE(painter_.isActive()) << "a second job while one is open";
    if (!beginResult) return beginResult.failure();
    EXPECT_TRUE(painter_.begin(this));
    return &painter_;
  }
  Status End() override {
    ++ended;
    EXPECT_TRUE(painter_.isActive());
    painter_.end();
    return endResult;
  }

  QPaintEngine* paintEngine() const override { return &engine_; }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth: return pixelsPerInch * 8;
      case PdmHeight: return pageHeight;
      case PdmWidthMM: return 8 * 254 / 10;
      case PdmHeightMM: return pageHeight * 254 / (10 * pixelsPerInch);
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY: return pixelsPerInch;
      case PdmDepth: return 32;
      case PdmNumColors: return 0x7fffffff;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
      default: return 0;
    }
  }

 private:
  // Takes the text of every line drawn; draws nothing else.
  class Engine final : public QPaintEngine {
   public:
    explicit Engine(RecordingPrinter& printer) : printer_(printer) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawTextItem(const QPointF& baseline, const QTextItem& item) override {
      const QFont font = item.font();
      printer_.fonts.insert({font.family(), font.pixelSize()});
      const int ascent = QFontMetrics(font, &printer_).ascent();
      printer_.texts.push_back({qRound(baseline.x()), qRound(baseline.y()) - ascent, item.text()});
    }
    Type type() const override { return User; }

   private:
    RecordingPrinter& printer_;
  };

  mutable Engine engine_{*this};
  QPainter painter_;
};

void PrintTo(const RecordingPrinter::Text& text, std::ostream* out) {
  *out << "(" << text.x << ", " << text.y << ") \"" << text.text.toStdString() << '"';
}

class HelpWindowTest : public ::testing::Test {
 protected:
  HelpWindowTest() { desktop.screen = {1024, 768}; }
  // A help window made as at start-up, on the screen of `desktop`, shown.
  HelpWindow& Window(ui::Printer& on) {
    help_ = std::make_unique<HelpWindow>(desktop, dialogs, on);
    help_->show();
    ProcessEvents();
    return *help_;
  }

  test::FakeDesktop desktop;
  test::ScriptedDialogs dialogs;
  RecordingPrinter printer;

 private:
  std::unique_ptr<HelpWindow> help_;
};

// The places the layout rule gives, for a window of outer size W x H.
struct Layout {
  QSize window;
  QRect pages;
  QPoint ok;
  QPoint print;
};

void ExpectLayout(const HelpWindow& help, const Layout& expected) {
  EXPECT_EQ(QSize(help.OuterWidth(), help.OuterHeight()), expected.window);
  EXPECT_EQ(help.pages->geometry(), expected.pages);
  EXPECT_EQ(help.okButton->geometry(), QRect(expected.ok, QSize(57, 25)));
  EXPECT_EQ(help.printButton->geometry(), QRect(expected.print, QSize(57, 25)));
  // The boxes are one letter narrower and two lines lower than the pages, in
  // the window's font.
  const QFontMetrics letter(help.font());
  const QRect textBox(0, 0, expected.pages.width() - letter.horizontalAdvance("A"),
                      expected.pages.height() - 2 * letter.height());
  EXPECT_EQ(help.saveImageText->geometry(), textBox);
  EXPECT_EQ(help.restoreImageText->geometry(), textBox);
}

TEST_F(HelpWindowTest, IsSizedFromTheScreenAndLaidOutAgainOnEveryResize) {
  struct Case {
    QSize screen;
    Layout layout;
  };
  const Case cases[] = {
      {{1024, 768}, {{850, 512}, {20, 24, 800, 375}, {396, 431}, {763, 431}}},
      {{800, 600}, {{665, 400}, {20, 24, 615, 300}, {304, 337}, {578, 337}}},
      {{640, 480}, {{530, 320}, {20, 24, 480, 240}, {236, 267}, {443, 267}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.screen.width() << " x " << c.screen.height());
    desktop.screen = c.screen;
    ExpectLayout(Window(printer), c.layout);
  }

  HelpWindow& help = Window(printer);
  const Layout resized[] = {
      {{600, 400}, {20, 24, 550, 300}, {271, 337}, {513, 337}},
      {{851, 519}, {20, 24, 801, 375}, {397, 434}, {764, 434}},  // H div 20 drops the rest
      {{850, 512}, {20, 24, 800, 375}, {396, 431}, {763, 431}},
  };
  for (const Layout& layout : resized) {
    SCOPED_TRACE(::testing::Message() << "resized to " << layout.window.width() << " x "
                                      << layout.window.height());
    help.SetOuterSize(layout.window.width(), layout.window.height());
    ProcessEvents();
    ExpectLayout(help, layout);
  }
}

TEST_F(HelpWindowTest, ShowsTheSavePageFirstWithItsCaptionsAndButtons) {
  HelpWindow& help = Window(printer);
  EXPECT_EQ(help.windowTitle(), "Help...Vornak");
  EXPECT_EQ(help.pages->tabText(help.pages->indexOf(help.saveImagePage)), "Save Image");
  EXPECT_EQ(help.pages->tabText(help.pages->indexOf(help.restoreImagePage)), "Restore Image");
  EXPECT_EQ(help.pages->currentWidget(), help.saveImagePage);
  EXPECT_EQ(help.okButton->text(), "Ok");
  EXPECT_EQ(help.printButton->text(), "Print ");
  EXPECT_EQ(help.pages->geometry().top(), 24);
  for (const QPlainTextEdit* textBox : {help.saveImageText, help.restoreImageText}) {
    SCOPED_TRACE(textBox->objectName().toStdString());
    EXPECT_TRUE(textBox->isReadOnly());
    EXPECT_EQ(textBox->font().family(), "MS Sans Serif");
    EXPECT_EQ(textBox->font().pixelSize(), 17);
    EXPECT_EQ(textBox->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  }
}

TEST_F(HelpWindowTest, EachPageHoldsItsInstructionsLineByLine) {
  HelpWindow& help = Window(printer);
  ASSERT_EQ(kSaveLines.size(), 30);
  ASSERT_EQ(kRestoreLines.size(), 29);
  EXPECT_EQ(test::LinesOf(*help.saveImageText), kSaveLines);
  EXPECT_EQ(test::LinesOf(*help.restoreImageText), kRestoreLines);
}

TEST_F(HelpWindowTest, OkClosesTheWindowAndItReopensOnThePageLastShown) {
  HelpWindow& help = Window(printer);
  help.hide();
  QTimer::singleShot(0, [&] { help.okButton->click(); });
  EXPECT_EQ(help.exec(), QDialog::Rejected);
  EXPECT_FALSE(help.isVisible());

  help.Print();
  QWidget* shownOnReopening = nullptr;
  QTimer::singleShot(0, [&] {
    shownOnReopening = help.pages->currentWidget();
    help.okButton->click();
  });
  help.exec();
  EXPECT_EQ(shownOnReopening, help.restoreImagePage);
}

TEST(PrintLineStepTest, APageOfNLinesStepsByItsNthPartPlus8) {
  struct Case {
    int pageHeight;
    int fontHeight;
    int step;
  };
  const Case cases[] = {
      {1000, 30, 38},     // 33 lines of 30.3
      {6600, 83, 91},     // 10 points at 600 dpi on a letter page: 79 lines
      {14031, 167, 175},  // 10 points at 1200 dpi on A4: 84 lines
      {100, 200, 108},    // a font taller than the page: one line per page
      {0, 30, 8},         // no printable height at all
      {1000, 0, 9},       // a font of no height counts as one pixel high
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "page " << c.pageHeight << ", font " << c.fontHeight);
    EXPECT_EQ(PrintLineStep(c.pageHeight, c.fontHeight), c.step);
  }
}

// What the printout must hold: the title and the page names at one inch from
// the left, each page's lines as its box shows them one step apart, the row of
// asterisks at two inches. Empty lines print nothing but take their step.
std::vector<RecordingPrinter::Text> ExpectedPrintout(const QStringList& saveLines,
                                                     const QStringList& restoreLines, int inch,
                                                     int step) {
  std::vector<RecordingPrinter::Text> texts;
  int y = inch / 2;
  auto at = [&](int x, const QString& text, int advance) {
    if (!text.isEmpty()) texts.push_back({x, y, text});
    y += advance;
  };
  at(inch, "Vornak...Help", 2 * step);
  at(inch, "Save Image", 2 * step);
  for (const QString& line : saveLines) at(inch, line, step);
  y += step;
  at(2 * inch, QString(45, '*'), step);
  at(inch, "Restore Image", 2 * step);
  for (const QString& line : restoreLines) at(inch, line, step);
  return texts;
}

TEST_F(HelpWindowTest, PrintsEveryLineWhereTheStepsSayOnOnePageAndLeavesTheRestorePageShown) {
  HelpWindow& help = Window(printer);
  help.pages->setCurrentWidget(help.restoreImagePage);
  help.Print();

  EXPECT_EQ(printer.begun, 1);
  EXPECT_EQ(printer.ended, 1);
  EXPECT_TRUE(dialogs.asked.empty());
  // 10 points at 100 pixels per inch are 14 pixels.
  EXPECT_EQ(printer.fonts, (std::set<std::pair<QString, int>>{{"MS Sans Serif", 14}}));
  // A page of 1000 pixels holds 71 lines of 14: a step of 22.
  ASSERT_GE(printer.texts.size(), 4u);
  EXPECT_EQ(printer.texts[0], (RecordingPrinter::Text{100, 50, "Vornak...Help"}));
  EXPECT_EQ(printer.texts[1], (RecordingPrinter::Text{100, 94, "Save Image"}));
  EXPECT_EQ(printer.texts[2], (RecordingPrinter::Text{100, 138, "Step 1: "}));
  EXPECT_EQ(printer.texts,
            ExpectedPrintout(ui::DisplayLines(*help.saveImageText), ui::DisplayLines(*help.restoreImageText), 100, 22));
  // Past the 1000 pixels of the page, and still no second page.
  EXPECT_GT(printer.texts.back().y, printer.pageHeight);
  EXPECT_EQ(help.pages->currentWidget(), help.restoreImagePage);
}

TEST_F(HelpWindowTest, ANarrowWindowPrintsTheShorterLinesItsBoxesShow) {
  // Narrowed by the user while the "Save Image" page is in front: the hidden
  // page's box must be broken at its new width too.
  HelpWindow& help = Window(printer);
  help.SetOuterSize(300, 512);
  ProcessEvents();
  help.Print();
  ProcessEvents();

  const QStringList restoreShown = ui::DisplayLines(*help.restoreImageText);
  help.pages->setCurrentWidget(help.saveImagePage);
  ProcessEvents();
  const QStringList saveShown = ui::DisplayLines(*help.saveImageText);
  EXPECT_GT(saveShown.size(), kSaveLines.size() + 10);
  EXPECT_GT(restoreShown.size(), kRestoreLines.size() + 10);
  EXPECT_EQ(printer.texts, ExpectedPrintout(saveShown, restoreShown, 100, 22));
  // Broken into pieces, the lines still hold every character of the page.
  EXPECT_EQ(saveShown.join(""), kSaveLines.join(""));
  EXPECT_EQ(restoreShown.join(""), kRestoreLines.join(""));
}

TEST_F(HelpWindowTest, APrinterThatFailsIsReportedInAPlainBox) {
  struct Case {
    const char* what;
    Status begin;
    Status end;
    bool printed;
  };
  const Case cases[] = {
      {"no printer", Failure{ui::kNoPrinter}, Ok(), false},
      {"the job does not start", Failure{ui::kPrintJobNotStarted}, Ok(), false},
      {"the job does not finish", Ok(), Failure{ui::kPrintJobNotFinished}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingPrinter failing;
    failing.beginResult = c.begin;
    failing.endResult = c.end;
    dialogs.asked.clear();
    HelpWindow& help = Window(failing);
    help.Print();

    const std::string& message = c.begin.ok() ? c.end.message() : c.begin.message();
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0],
              (core::Question{core::DialogKind::Information, "", message, {core::Button::Ok}}));
    EXPECT_EQ(!failing.texts.empty(), c.printed);
    EXPECT_EQ(failing.ended, c.printed ? 1 : 0);
  }
}

TEST_F(HelpWindowTest, QtsPrintersThatCannotPrintSaySo) {
  test::TempDir dir;
  std::unique_ptr<ui::Printer> unwritable =
      ui::PdfFilePrinter(QString::fromStdString(dir.File("no-such-folder/help.pdf")), QPageSize(QPageSize::A4));
  Window(*unwritable).Print();
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{ui::kPrintJobNotStarted});

  if (!QPrinterInfo::defaultPrinter().isNull()) GTEST_SKIP() << "this machine has a default printer";
  dialogs.asked.clear();
  Window(ui::SystemPrinter()).Print();
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{ui::kNoPrinter});
}

// A word of a PDF page and its box in points, as pdftotext -bbox reads it.
struct Word {
  QString text;
  double left;
  double top;
};

std::vector<Word> WordsOfPdf(const std::string& pdf, int& pages) {
  test::CommandResult read = test::Run({"pdftotext", "-bbox", pdf, "-"});
  EXPECT_EQ(read.exitCode, 0) << read.err;
  const QString html = QString::fromStdString(read.out);
  pages = static_cast<int>(html.count("<page "));
  static const QRegularExpression word(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="[0-9.]+" yMax="[0-9.]+">([^<]*)</word>)re");
  std::vector<Word> words;
  for (const QRegularExpressionMatch& m : word.globalMatch(html)) {
    QString text = m.captured(3);
    text.replace("&quot;", "\"").replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&");
    // The typeface may set "fi" as one ligature glyph; read it as its letters.
    text = text.normalized(QString::NormalizationForm_KC);
    words.push_back({text, m.captured(1).toDouble(), m.captured(2).toDouble()});
  }
  return words;
}

TEST_F(HelpWindowTest, PrintsThroughQtIntoAPdfThatReadsBackInPlace) {
  if (test::ToolPath("pdftotext").empty()) GTEST_SKIP() << "pdftotext (poppler-utils) is missing";
  test::TempDir dir;
  const std::string pdf = dir.File("help.pdf");
  // A page long enough for every line: 600 mm.
  std::unique_ptr<ui::Printer> toPdf =
      ui::PdfFilePrinter(QString::fromStdString(pdf), QPageSize(QSizeF(210, 600), QPageSize::Millimeter));
  HelpWindow& help = Window(*toPdf);
  help.Print();
  ASSERT_TRUE(dialogs.asked.empty()) << dialogs.Texts()[0];

  int pages = 0;
  const std::vector<Word> words = WordsOfPdf(pdf, pages);
  EXPECT_EQ(pages, 1);
  QStringList printed;
  for (const Word& word : words) printed << word.text;
  QStringList expected;
  for (const RecordingPrinter::Text& text :
       ExpectedPrintout(ui::DisplayLines(*help.saveImageText), ui::DisplayLines(*help.restoreImageText), 1, 1)) {
    expected << text.text.split(' ', Qt::SkipEmptyParts);
  }
  // One word a line, so that a failure shows where the words part.
  EXPECT_EQ(printed.join('\n').toStdString(), expected.join('\n').toStdString());

  // One inch is 72 points: the title one inch from the left and half an inch
  // down, the asterisks two inches from the left; the headings two steps
  // apart, the lines one step.
  ASSERT_GE(words.size(), 6u);
  auto first = [&](const QString& text) {
    return *std::find_if(words.begin(), words.end(), [&](const Word& w) { return w.text == text; });
  };
  const Word title = first("Vornak...Help");
  const Word save = first("Save");
  const Word step1 = first("Step");
  const Word stars = first(QString(45, '*'));
  EXPECT_NEAR(title.left, 72, 2);
  EXPECT_NEAR(title.top, 36, 3);
  EXPECT_NEAR(save.left, 72, 2);
  EXPECT_NEAR(stars.left, 144, 2);
  const double twoSteps = save.top - title.top;
  EXPECT_GT(twoSteps, 20);
  EXPECT_NEAR(step1.top - save.top, twoSteps, 0.5);
  const Word line2 = first("Insert");
  EXPECT_NEAR(line2.top - step1.top, twoSteps / 2, 0.5);
}

}  // namespace
}  // namespace vornak
