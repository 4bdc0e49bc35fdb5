// The main window: start-up, sizing from the screen, the proportional layout,
// the controls and menus as the user first sees them, and the Help and Exit
// commands.

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QRect>
#include <QTest>

#include "app/main_window.h"
#include "ui/description_editor.h"
#include "ui/about_box.h"
#include "ui/help_window.h"
#include "tests/gui/gui_fixtures.h"
#include "ui/progress_dialog.h"

namespace vornak {
namespace {

using test::ProcessEvents;

// Each row gives a, p and the expected truncation of a times p percent, and the row comments
// record the exact product; a rounding implementation would fail the 870 x 35 row (304.5 would
// become 305) and the 100 x 34.5 row.
TEST(PercentOfTest, TruncatesTheExtendedProduct) {
  struct Case {
    int a;
    double p;
    int expected;
  };
  const Case cases[] = {
      {870, 35, 304},    // 304.5
      {500, 25.2, 125},  // the double nearest 25.2 lies just below it
      {100, 34.5, 34},   // truncated, not rounded
      {181, 17.5, 31},   // 31.675
      {440, 64, 281},    // 281.6
      {0, 57.7, 0},
  };
  for (const Case& c : cases) {
    // The trace labels any failure with the row's operands, since inside the loop the EXPECT alone
    // reports only its own line.
    SCOPED_TRACE(::testing::Message() << c.a << " x " << c.p << "%");
    EXPECT_EQ(PercentOf(c.a, c.p), c.expected);
  }
}

class MainWindowTest : public test::WindowTest {};

// Every expected size is the screen width at 85 percent and the height at 60 percent, truncated:
// 1024 x 0.85 = 870.4 gives 870 and 768 x 0.6 = 460.8 gives 460, while 800 x 0.85 lands just under
// 680 and so gives 679.
TEST_F(MainWindowTest, TheWindowIsSizedFromTheScreenInExtendedPrecision) {
  struct Case {
    QSize screen;
    QSize window;
  };
  // 800 x 600: 200 x 3.4 and 150 x 2.4 come out just below 680 and 360.
  const Case cases[] = {
      {{1024, 768}, {870, 460}},
      {{800, 600}, {679, 359}},
      {{640, 480}, {543, 287}},
      {{1280, 1024}, {1087, 614}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.screen.width() << " x " << c.screen.height());
    // The screen is set before CreateWindows so that the windows rebuilt for this row read the new
    // size.
    desktop.screen = c.screen;
    CreateWindows();
    ShowMainWindow();
    EXPECT_EQ(QSize(mainWindow->OuterWidth(), mainWindow->OuterHeight()), c.window);
  }
}

// Where every control of the window stands: the window's outer size decides.
std::map<QString, QRect> Geometries(const MainWindow& window) {
  std::map<QString, QRect> places;
  for (QWidget* control : std::initializer_list<QWidget*>{
           window.fileNameBox, window.browseButton, window.outputArea, window.selectionPanel, window.actionGroup,
           window.driveGroup, window.startButton, window.fileNameLabel, window.outputHeading}) {
    // Keys are object names, so two controls sharing a name would collide and the later one would
    // win; each rectangle is relative to the control's own parent.
    places[control->objectName()] = control->geometry();
  }
  return places;
}

TEST_F(MainWindowTest, TheLayoutOfA1024By768ScreenPutsEveryControlInItsPlace) {
  ShowMainWindow();
  // The assertion stops the test on a wrong size, because every rectangle below follows from 870 x
  // 460: fileNameBox's x of 304 is 35 percent of 870, its y and height of 31 are 6.9 percent of
  // 460 (31.74 truncated), and its width of 440 is 50.6 percent of 870.
  ASSERT_EQ(QSize(mainWindow->OuterWidth(), mainWindow->OuterHeight()), QSize(870, 460));
  const std::map<QString, QRect> places = Geometries(*mainWindow);
  EXPECT_EQ(places.at("fileNameBox"), QRect(304, 31, 440, 31));
  EXPECT_EQ(places.at("browseButton"), QRect(763, 31, 84, 31));
  EXPECT_EQ(places.at("outputArea"), QRect(20, 31, 233, 265));
  EXPECT_EQ(places.at("selectionPanel"), QRect(304, 115, 440, 181));
  EXPECT_EQ(places.at("actionGroup"), QRect(31, 31, 168, 106));
  EXPECT_EQ(places.at("driveGroup"), QRect(281, 31, 116, 106));
  EXPECT_EQ(places.at("startButton"), QRect(354, 311, 356, 31));
  EXPECT_EQ(places.at("fileNameLabel"), QRect(304, 4, 295, 23));
  EXPECT_EQ(places.at("outputHeading").topLeft(), QPoint(20, 4));
  // Panel positions are inside the panel; the others inside the client area.
  EXPECT_EQ(mainWindow->actionGroup->parentWidget(), mainWindow->selectionPanel);
  EXPECT_EQ(mainWindow->fileNameBox->parentWidget(), mainWindow->Client());
}

TEST_F(MainWindowTest, LayingOutAgainChangesNothingAndAResizeFollowsTheTable) {
  ShowMainWindow();
  const std::map<QString, QRect> before = Geometries(*mainWindow);
  // Laying out a second time and repainting must give the same rectangles, so the layout depends
  // only on the outer size and not on where the controls already are.
  mainWindow->LayoutControls();
  mainWindow->Client()->repaint();
  ProcessEvents();
  EXPECT_EQ(Geometries(*mainWindow), before);

  // At 600 x 400 the same percentages give x = 210 (35 percent of 600), y = 27 (6.9 percent of
  // 400, 27.6 truncated) and a width of 303 (50.6 percent of 600, 303.6 truncated).
  mainWindow->SetOuterSize(600, 400);
  ProcessEvents();
  ASSERT_EQ(QSize(mainWindow->OuterWidth(), mainWindow->OuterHeight()), QSize(600, 400));
  const std::map<QString, QRect> after = Geometries(*mainWindow);
  EXPECT_EQ(after.at("fileNameBox"), QRect(210, 27, 303, 27));
  EXPECT_EQ(after.at("selectionPanel"), QRect(210, 100, 303, 157));
  EXPECT_EQ(after.at("actionGroup"), QRect(21, 27, 115, 92));
  EXPECT_EQ(after.at("startButton"), QRect(244, 272, 246, 27));

  // No minimum size: a tiny window still gets the table's places.
  mainWindow->SetOuterSize(40, 30);
  ProcessEvents();
  // The expected rectangle is built with PercentOf from whatever outer size the window reports,
  // using the same four percentages as fileNameBox's row in the table.
  EXPECT_EQ(mainWindow->fileNameBox->geometry(),
            QRect(PercentOf(mainWindow->OuterWidth(), 35), PercentOf(mainWindow->OuterHeight(), 6.9),
                  PercentOf(mainWindow->OuterWidth(), 50.6), PercentOf(mainWindow->OuterHeight(), 6.9)));
}

TEST_F(MainWindowTest, PaintingLeavesTheControlsWhereTheyAre) {
  ShowMainWindow();
  const QRect laidOut = mainWindow->fileNameBox->geometry();
  // The box is moved by (5, 7) off its laid-out place so that a layout triggered by the repaint
  // would show up as a move back.
  const QRect moved = laidOut.translated(5, 7);
  mainWindow->fileNameBox->setGeometry(moved);
  mainWindow->Client()->repaint();
  ProcessEvents();
  EXPECT_EQ(mainWindow->fileNameBox->geometry(), moved) << "a paint laid the window out";

  // A new size lays the window out.
  mainWindow->SetOuterSize(600, 400);
  ProcessEvents();
  // These are the same 600 x 400 values that the previous test checks for fileNameBox.
  EXPECT_EQ(mainWindow->fileNameBox->geometry(), QRect(210, 27, 303, 27));
}

TEST_F(MainWindowTest, StartsUpWithFiveWindowsInOrderAndTheMainWindowInItsFirstState) {
  std::vector<QString> names;
  // The five windows are listed in the order in which the expected names are compared.
  for (QWidget* window : std::initializer_list<QWidget*>{mainWindow, aboutBox, helpWindow, progressDialog,
                                                         descriptionEditor}) {
    names.push_back(window->objectName());
  }
  EXPECT_EQ(names,
            (std::vector<QString>{"mainWindow", "aboutBox", "helpWindow", "progressDialog", "descriptionEditor"}));
  EXPECT_EQ(QCoreApplication::applicationName(), "Vornak");
  EXPECT_EQ(mainWindow->windowTitle(), "Vornak");
  // The drive selection during creation ran before the dialog existed.
  EXPECT_EQ(progressDialog->windowTitle(), "Saving Image of DRIVE A: to File.");

  // The action group must start with kSaveAction checked and the drive group with kDriveA, which
  // is why the label and the start button caption speak of saving and of drive A.
  EXPECT_EQ(test::ButtonTexts(*mainWindow->actionGroup), (QStringList{"Save Image", "Restore Image"}));
  EXPECT_EQ(mainWindow->actionGroup->Buttons()->checkedId(), kSaveAction);
  EXPECT_EQ(mainWindow->actionGroup->title(), "Action To Perform");
  EXPECT_EQ(mainWindow->actionGroup->toolTip(), "Save Image to file or Restore  image to disk.");
  EXPECT_EQ(test::ButtonTexts(*mainWindow->driveGroup), (QStringList{"A:", "B:"}));
  EXPECT_EQ(mainWindow->driveGroup->Buttons()->checkedId(), kDriveA);
  EXPECT_EQ(mainWindow->driveGroup->title(), "Drive");
  EXPECT_EQ(mainWindow->driveGroup->toolTip(), "Select drive to use.");
  EXPECT_EQ(mainWindow->fileNameLabel->text(), "Save Image to...");
  EXPECT_EQ(mainWindow->browseButton->text(), "Browse...");
  EXPECT_EQ(mainWindow->startButton->text(), "SAVE Image of DRIVE A: To File");
  EXPECT_EQ(mainWindow->fileNameBox->text(), "");
  // An empty output area still yields one empty line, so an empty QStringList would not match.
  EXPECT_EQ(test::LinesOf(*mainWindow->outputArea), QStringList{QString()});
  EXPECT_TRUE(mainWindow->outputArea->isReadOnly());
  EXPECT_EQ(mainWindow->outputHeading->text(), "Disk Files...");
  // isVisibleTo is judged against the main window, so the heading counts as hidden whether or not
  // the window itself is on screen.
  EXPECT_FALSE(mainWindow->outputHeading->isVisibleTo(mainWindow));
  EXPECT_EQ(mainWindow->fileNameBox->font().family(), "Arial");
  EXPECT_EQ(mainWindow->fileNameBox->font().pixelSize(), 13);
  EXPECT_EQ(mainWindow->font().family(), "MS Sans Serif");

  // The three state fields start empty, and the header starts equal to a value-initialised
  // ImageHeader.
  EXPECT_EQ(mainWindow->imageFileName, "");
  EXPECT_EQ(mainWindow->imageDescription, "");
  EXPECT_EQ(mainWindow->diskHeader, ImageHeader{});
}

TEST_F(MainWindowTest, TheTabOrderRunsBrowsePanelButtonBoxOutputArea) {
  ShowMainWindow();
  std::vector<QString> order;
  // The walk starts at the browse button and follows nextInFocusChain until it returns there; only
  // widgets that accept Tab focus and would be visible under the main window are recorded.
  QWidget* at = mainWindow->browseButton;
  do {
    if ((at->focusPolicy() & Qt::TabFocus) && at->isVisibleTo(mainWindow)) {
      // Unnamed widgets, such as the buttons inside a group, are recorded under their parent's
      // name.
      order.push_back(at->objectName().isEmpty() ? at->parentWidget()->objectName() : at->objectName());
    }
    at = at->nextInFocusChain();
  } while (at != mainWindow->browseButton);
  std::vector<QString> groups;
  for (const QString& name : order) {
    // Consecutive repeats are collapsed so that a group's several buttons count as one stop in the
    // expected order.
    if (groups.empty() || groups.back() != name) groups.push_back(name);
  }
  EXPECT_EQ(groups, (std::vector<QString>{"browseButton", "driveGroup", "actionGroup", "startButton", "fileNameBox",
                                          "outputArea"}));
}

// Enter, as Space, presses the button that has the focus: Browse opens its
// file dialog, the start button asks its first question.
TEST_F(MainWindowTest, EnterPressesTheButtonThatHasTheFocus) {
  ShowMainWindow();
  // Both answers are queued before any key is pressed: the file dialog returns no file and the
  // first question is answered Cancel, so neither press goes any further.
  dialogs.AnswerFile(std::nullopt);
  dialogs.Answer(core::Button::Cancel);
  for (QPushButton* button : {mainWindow->browseButton, mainWindow->startButton}) {
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Return);
  }
  // One file request must come from Browse and one Application question from the start button; a
  // second of either would mean Enter was handled twice.
  EXPECT_EQ(dialogs.fileRequests.size(), 1u);
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].kind, core::DialogKind::Application);
}

// One row per menu entry, submenus after their item: name, caption, enabled, checked.
struct MenuRow {
  std::string name;
  std::string caption;
  bool enabled;
  bool checked;
  // Defaulted equality lets EXPECT_EQ compare whole vectors of rows.
  bool operator==(const MenuRow&) const = default;
};

// gtest uses this to print a failing row as its name and quoted caption, adding a flag only when
// the entry is disabled or checked.
void PrintTo(const MenuRow& row, std::ostream* out) {
  *out << row.name << " \"" << row.caption << "\"" << (row.enabled ? "" : " disabled")
       << (row.checked ? " checked" : "");
}

// A separator's caption is "-".
void CollectMenu(const QAction& item, std::vector<MenuRow>& rows) {
  // Rows are gathered depth first, the entry itself and then, if it opens a submenu, each child in
  // order, so a submenu's items follow its title.
  rows.push_back({item.objectName().toStdString(), item.isSeparator() ? "-" : item.text().toStdString(),
                  item.isEnabled(), item.isChecked()});
  if (const QMenu* menu = QMenu::menuInAction(&item)) {
    for (const QAction* child : menu->actions()) CollectMenu(*child, rows);
  }
}

std::vector<MenuRow> MenuOf(MainWindow& window) {
  std::vector<MenuRow> rows;
  // Only the menu bar's top-level actions are walked here; CollectMenu reaches everything below
  // them.
  for (const QAction* menu : window.menuBar()->actions()) CollectMenu(*menu, rows);
  return rows;
}

TEST_F(MainWindowTest, TheMenuHasEveryItemWithItsCaptionAndFirstState) {
  // Separators carry no name, captions keep their ampersands and doubled spaces as they stand,
  // From Image is the only entry disabled at start and A: Drive is the only one checked.
  const std::vector<MenuRow> expected = {
      {"fileMenu", "&File", true, false},
      {"openItem", "&Open...", true, false},
      {"saveAsItem", "&Save  As...", true, false},
      {"", "-", true, false},
      {"driveAItem", "&A: Drive", true, true},
      {"driveBItem", "&B: Drive", true, false},
      {"", "-", true, false},
      {"exitItem", "E&xit", true, false},
      {"editMenu", "&Edit", true, false},
      {"displayFilesMenu", "&Display Files", true, false},
      {"fromDiskItem", "From &Disk", true, false},
      {"fromImageItem", "From &Image", false, false},
      {"filesInImageItem", "Files in &Image...", true, false},
      {"filesOnDiskItem", "Files on Dis&k...", true, false},
      {"", "-", true, false},
      {"formatAItem", "Format  &A: ", true, false},
      {"formatBItem", "Format  &B:", true, false},
      {"optionsMenu", "&Options", true, false},
      {"saveImageMenu", "&Save Image", true, false},
      {"saveFromAItem", "Save From &A:", true, false},
      {"saveFromBItem", "Save From &B:", true, false},
      {"restoreImageMenu", "&Restore Image", true, false},
      {"restoreToAItem", "Restore To &A:", true, false},
      {"restoreToBItem", "Restore To &B:", true, false},
      {"includeDescriptionItem", "&Include Description", true, false},
      {"editDescriptionItem", "Edit &Description", true, false},
      {"rescueItem", "Res&cue...", true, false},
      {"imagePropertiesItem", "Image &Properties...", true, false},
      {"helpMenu", "&Help", true, false},
      {"helpItem", "&Help...", true, false},
      {"aboutItem", "&About...", true, false},
  };
  EXPECT_EQ(MenuOf(*mainWindow), expected);
  // What the menu bar shows is what the items say.
  QStringList bar;
  for (QAction* action : mainWindow->menuBar()->actions()) bar << action->text();
  EXPECT_EQ(bar, (QStringList{"&File", "&Edit", "&Options", "&Help"}));
  // Index 2 of the File menu is the separator after Open and Save As, matching the fourth row of
  // the table.
  EXPECT_TRUE(mainWindow->fileMenu->actions().at(2)->isSeparator());
}

TEST_F(MainWindowTest, HelpAndAboutShowTheirWindowsModallyAndExitEndsTheProgram) {
  // Each Then queues one answer for the next modal dialog, so the two Accepted results serve Help
  // and then About.
  modals.Then([](QDialog&) { return QDialog::Accepted; });
  modals.Then([](QDialog&) { return QDialog::Accepted; });
  test::Choose(mainWindow->helpItem);
  test::Choose(mainWindow->aboutItem);
  // modals.shown holds the object name of each dialog shown modally, in the order they were shown.
  EXPECT_EQ(modals.shown, (std::vector<QString>{"helpWindow", "aboutBox"}));

  // The exit item is chosen inside EndsTheProgram, which must report true.
  EXPECT_TRUE(test::EndsTheProgram([this] { test::Choose(mainWindow->exitItem); }));
}

TEST_F(MainWindowTest, ClosingTheMainWindowEndsTheProgram) {
  ShowMainWindow();
  // Besides ending the program, closing must leave the main window hidden.
  EXPECT_TRUE(test::EndsTheProgram([this] { mainWindow->close(); }));
  EXPECT_FALSE(mainWindow->isVisible());
}

}  // namespace
}  // namespace vornak
