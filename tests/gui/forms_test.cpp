// The form layer on its own: radio groups, text boxes, edit box events, menu
// items, modal showings, the exception box and the file dialog filters.

#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "description/forms/description_editor.h"
#include "platform/forms/application.h"
#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "platform/forms/menus.h"
#include "platform/forms/qt_dialogs.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/fixtures.h"
#include "tests/support/scripted_dialogs.h"

namespace vornak::forms {
namespace {

// Each step runs its action, then checks the selected index, the running total of OnClick calls
// counted from the start, and the checked state of every button. The total rises only when the
// selection changes: selecting 0 twice leaves it at 1, clicking the checked item adds nothing, and
// index 7 in a group of three changes nothing.
TEST(RadioGroupTest, EveryChangeOfSelectionClicksOnceAndNoChangeNever) {
  RadioGroup group(nullptr);
  int clicks = 0;
  group.OnClick = [&] { ++clicks; };
  // A new group has no selection, shown as -1, even before any item exists.
  EXPECT_EQ(group.ItemIndex(), -1);
  group.AddItem("A:");
  group.AddItem("B:");
  group.AddItem("C:");

  struct Step {
    const char* what;
    std::function<void()> act;
    int index;
    int clicks;
  };
  const Step steps[] = {
      {"program selects 0", [&] { group.SetItemIndex(0); }, 0, 1},
      {"program selects 0 again", [&] { group.SetItemIndex(0); }, 0, 1},
      {"user clicks item 2", [&] { group.Button(2)->click(); }, 2, 2},
      {"user clicks the selected item", [&] { group.Button(2)->click(); }, 2, 2},
      {"program selects an item the group lacks", [&] { group.SetItemIndex(7); }, 2, 2},
      {"program selects 1", [&] { group.SetItemIndex(1); }, 1, 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(group.ItemIndex(), step.index);
    EXPECT_EQ(clicks, step.clicks);
    // Every button is compared with the expected index, so a step that leaves two buttons checked,
    // or none, fails.
    for (int i = 0; i < group.ItemCount(); ++i) EXPECT_EQ(group.Button(i)->isChecked(), i == step.index);
  }
}

// Two items in a 168 x 106 group must stack under the caption. They must have equal heights, the
// second must begin on the row after the first ends, the first must start below one font height,
// and the second must end within the group's 106 pixels.
TEST(RadioGroupTest, ItemsShareTheAreaBelowTheCaption) {
  RadioGroup group(nullptr);
  group.AddItem("Save Image");
  group.AddItem("Restore Image");
  group.setGeometry(0, 0, 168, 106);
  group.show();
  // Button geometry is known only once the shown group has handled its layout events.
  test::ProcessEvents();
  const QRect first = group.Button(0)->geometry();
  const QRect second = group.Button(1)->geometry();
  EXPECT_EQ(first.height(), second.height());
  EXPECT_EQ(second.top(), first.bottom() + 1);
  EXPECT_GT(first.top(), group.fontMetrics().height() - 1);
  EXPECT_LE(second.bottom(), 106);
}

// Each case fills a new box and compares its Lines. One trailing line break adds no line, so
// "a\nb\n" and "a\nb" both give a and b. A line that is set or appended empty stays a line of its
// own, and Clear drops everything before the later Append.
TEST(TextEditTest, LinesAreTheTextsLinesWhereverTheLastBreakIs) {
  struct Case {
    std::function<void(TextEdit&)> fill;
    QStringList lines;
  };
  // An untouched box has no lines, while SetLines with one empty string gives one empty line.
  const Case cases[] = {
      {[](TextEdit&) {}, {}},
      {[](TextEdit& m) { m.SetLines({""}); }, {""}},
      {[](TextEdit& m) { m.SetLines({"a", ""}); }, {"a", ""}},
      {[](TextEdit& m) { m.setPlainText("a\nb\n"); }, {"a", "b"}},
      {[](TextEdit& m) { m.setPlainText("a\nb"); }, {"a", "b"}},
      {[](TextEdit& m) { m.Append("x"); m.Append("y"); }, {"x", "y"}},
      {[](TextEdit& m) { m.SetLines({""}); m.Append("x"); }, {"", "x"}},
      {[](TextEdit& m) { m.Append("x"); m.Append(""); m.Append("z"); }, {"x", "", "z"}},
      {[](TextEdit& m) { m.SetLines({"old"}); m.Clear(); m.Append("new"); }, {"new"}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    TextEdit box(nullptr);
    cases[i].fill(box);
    EXPECT_EQ(box.Lines(), cases[i].lines);
  }
}

// With wrapping on and no scroll bars, a 120-pixel box breaks the long line into several display
// lines, and "end" stays the last of them. Widened to 2000 pixels, the box shows the two lines
// unbroken again.
TEST(TextEditTest, DisplayLinesAreTheLinesAsTheBoxWrapsThem) {
  TextEdit box(nullptr);
  box.SetWordWrap(true);
  box.SetScrollBars(ScrollBars::None);
  box.resize(120, 200);
  box.show();
  const QString line = "one two three four five six seven eight nine ten";
  box.SetLines({line, "end"});
  // Where the lines wrap is known only after the shown box has handled its events.
  test::ProcessEvents();
  const QStringList shown = box.DisplayLines();
  EXPECT_GT(shown.size(), 2);
  EXPECT_EQ(shown.last(), "end");
  // The pieces joined with nothing between them must give the line back, so no character is lost
  // or added at a break, the spaces included.
  EXPECT_EQ(QStringList(shown.begin(), shown.end() - 1).join(QString()), line);

  box.resize(2000, 200);
  test::ProcessEvents();
  EXPECT_EQ(box.DisplayLines(), (QStringList{line, "end"}));
}

TEST(LineEditTest, ExitRunsWhenTheFocusMovesOnAndKeyUpNamesEnterPressedInTheBox) {
  QWidget window;
  auto* edit = new LineEdit(&window);
  auto* other = new QPushButton(&window);
  other->move(0, 40);
  int exits = 0;
  std::vector<int> keys;
  edit->OnExit = [&] { ++exits; };
  edit->OnKeyUp = [&](int key) { keys.push_back(key); };
  window.show();
  // The window is made active first, so that the edit's focus and the later focus move happen as
  // they would for a user.
  QApplication::setActiveWindow(&window);
  edit->setFocus();
  test::ProcessEvents();

  QTest::keyClick(edit, Qt::Key_A);
  QTest::keyClick(edit, Qt::Key_Return);
  QTest::keyClick(edit, Qt::Key_Enter, Qt::KeypadModifier);
  // Each keyClick presses and releases a key, and OnKeyUp reports it once. Return and keypad Enter
  // are both reported as kKeyReturn.
  EXPECT_EQ(keys, (std::vector<int>{Qt::Key_A, kKeyReturn, kKeyReturn}));

  // Enter that closes a message box on its press is released in the box: a
  // release counts only after a press in the box, with no leaving between.
  keys.clear();
  // This release has no press in the box before it, so it is not reported.
  QTest::keyRelease(edit, Qt::Key_Return);
  QTest::keyPress(edit, Qt::Key_Return);
  // A focus-out with the active-window reason, as when a message box opens, comes between this
  // press and release, so the release after it is not reported either.
  QFocusEvent boxOpened(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QApplication::sendEvent(edit, &boxOpened);
  QTest::keyRelease(edit, Qt::Key_Return);
  EXPECT_TRUE(keys.empty());

  // Another window taking the focus, a menu opening, or the menu bar taking
  // the keyboard (Alt) is no exit.
  for (Qt::FocusReason reason : {Qt::ActiveWindowFocusReason, Qt::PopupFocusReason, Qt::MenuBarFocusReason}) {
    QFocusEvent away(QEvent::FocusOut, reason);
    QApplication::sendEvent(edit, &away);
  }
  // None of the three focus-outs above ran OnExit.
  EXPECT_EQ(exits, 0);
  // A Tab move to another control in the same window is the only exit counted.
  other->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(exits, 1);
}

// Click runs OnClick whether or not the item is checked. It does nothing while the item, or the
// menu above it, is disabled or hidden, so the count stays at 2 through those cases and reaches 3
// only when everything is enabled and visible.
TEST(MenuItemTest, AClickRunsTheHandlerOnlyAndOnlyWhenItCanBeChosen) {
  QWidget owner;
  MainMenu menu(&owner, "Menu");
  MenuItem top(&owner, "Top", "&Top");
  MenuItem item(&owner, "Item", "&Item");
  top.Add(item);
  menu.Add(top);
  int clicks = 0;
  item.OnClick = [&] { ++clicks; };

  item.SetChecked(true);
  // Click does not toggle the item: the check stays where SetChecked put it, on the item and on
  // its QAction alike.
  item.Click();
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(item.Checked());
  EXPECT_TRUE(item.Action()->isChecked());
  item.SetChecked(false);
  item.Click();
  EXPECT_FALSE(item.Action()->isChecked());

  item.SetEnabled(false);
  item.Click();
  item.SetEnabled(true);
  item.SetVisible(false);
  item.Click();
  EXPECT_EQ(clicks, 2);

  // A hidden or disabled menu keeps its items out of reach.
  item.SetVisible(true);
  top.SetVisible(false);
  item.Click();
  top.SetVisible(true);
  top.SetEnabled(false);
  item.Click();
  EXPECT_EQ(clicks, 2);
  top.SetEnabled(true);
  item.Click();
  EXPECT_EQ(clicks, 3);
  // The bar's action text keeps the caption as given, & marker included.
  EXPECT_EQ(menu.Bar()->actions().at(0)->text(), "&Top");
}

// A separator is a line alone: a style draws the text of a separator beside
// the line.
TEST(MenuItemTest, ASeparatorIsALineWithoutACaption) {
  QWidget owner;
  MenuItem top(&owner, "Top", "&Top");
  MenuItem item(&owner, "Item", "&Item");
  // A caption of "-" makes the item a separator, while Caption still returns "-".
  MenuItem line(&owner, "Line", "-");
  MenuItem last(&owner, "Last", "&Last");
  top.Add(item);
  top.Add(line);
  top.Add(last);
  EXPECT_TRUE(line.IsSeparator());
  EXPECT_EQ(line.Caption(), "-");
  QMenu& menu = *top.Submenu();
  // adjustSize gives the unshown menu its size, so grab can draw it and actionGeometry can find
  // the separator's place.
  menu.adjustSize();
  const QImage drawn = menu.grab().toImage();
  const QRect area = menu.actionGeometry(line.Action());
  // Every row of pixels in the separator's place is background or the line
  // across it: a caption is a short mark beside the line.
  // The menu's frame is left out.
  const int left = area.left() + 2, right = area.right() - 2;
  // The pixel at the top left of the inset area is taken as the background colour.
  const QRgb background = drawn.pixel(left, area.top());
  int lineRows = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    int marked = 0;
    for (int x = left; x <= right; ++x) marked += drawn.pixel(x, y) != background ? 1 : 0;
    // A row passes when it has no mark or marks over half the width. With 100 pixels between left
    // and right, a row with 30 marked pixels fails as a caption beside the line.
    EXPECT_TRUE(marked == 0 || marked > (right - left) / 2) << "a short mark in row " << y - area.top();
    lineRows += marked > 0 ? 1 : 0;
  }
  // At least one row must differ from the background, so a separator drawn as nothing fails.
  EXPECT_GE(lineRows, 1);
}

// Hiding every menu of the bar leaves the bar its height.
TEST(MenuItemTest, TheBarKeepsItsHeightWhileEveryMenuIsHidden) {
  QMainWindow window;
  window.setCentralWidget(new QWidget);
  MainMenu menu(&window, "Menu");
  MenuItem file(&window, "File", "&File");
  MenuItem help(&window, "Help", "&Help");
  menu.Add(file);
  menu.Add(help);
  window.setMenuBar(menu.Bar());
  window.resize(300, 200);
  window.show();
  test::ProcessEvents();
  // The central widget's y is the height the bar takes above it. It is noted with both menus
  // visible, then checked with both hidden and again with both shown.
  const int top = window.centralWidget()->y();
  // A y of 0 would mean the bar has no height, which would make the later comparisons prove
  // nothing.
  ASSERT_GT(top, 0);
  for (bool visible : {false, true}) {
    file.SetVisible(visible);
    help.SetVisible(visible);
    test::ProcessEvents();
    EXPECT_EQ(window.centralWidget()->y(), top) << "menus visible: " << visible;
  }
}

// The first click's handler throws. The exception's message is shown in an Information box titled
// with the application's title and holding one Ok button, and the second click still runs the
// handler.
TEST(ApplicationTest, AnExceptionFromAHandlerIsShownAndTheProgramGoesOn) {
  platform::ScriptedDialogs dialogs;
  Application application(dialogs);
  application.SetTitle("Vornak");
  PushButton button(nullptr);
  int runs = 0;
  button.OnClick = [&] {
    // Only the first run throws, so the second run shows that the program goes on.
    if (++runs == 1) throw std::runtime_error("Memory allocation error.");
  };
  button.click();
  button.click();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(dialogs.asked, std::vector<platform::Question>({{platform::DialogKind::Information, "Vornak",
                                                              "Memory allocation error.", {platform::Button::Ok}}}));
}

// ShowModal runs until the form ends. Its Ok button makes it return kModalOk, closing the window
// makes it return kModalCancel, and the form is hidden after both.
TEST(FormTest, AModalShowingEndsWithItsResultOrWithCancelWhenClosed) {
  platform::ScriptedDialogs dialogs;
  DescriptionEditor* created = nullptr;
  Application application(dialogs);
  DescriptionEditor& editor = application.CreateForm(created);
  // The click is queued for the loop that ShowModal runs, because ShowModal returns only when the
  // form ends.
  QTimer::singleShot(0, [&] { editor.okButton->click(); });
  EXPECT_EQ(editor.ShowModal(), kModalOk);
  EXPECT_FALSE(editor.isVisible());

  QTimer::singleShot(0, [&] { editor.close(); });
  EXPECT_EQ(editor.ShowModal(), kModalCancel);
  EXPECT_FALSE(editor.isVisible());
}

// Each "description|patterns" pair becomes "description (patterns)": a ; between patterns becomes
// a space and *.* becomes *. A description with its own parenthesised patterns therefore shows
// them twice, and an empty filter gives no filters.
TEST(QtNameFiltersTest, FiltersBecomeQtsNamePatternPairs) {
  struct Case {
    std::string filter;
    QStringList expected;
  };
  const Case cases[] = {
      {"Vornak files (*.vnk)|*.vnk|All files (*.*)|*.*", {"Vornak files (*.vnk) (*.vnk)", "All files (*.*) (*)"}},
      {"Vornak files(*.vnk)|*.vnk|All files (*.*)|*.*", {"Vornak files(*.vnk) (*.vnk)", "All files (*.*) (*)"}},
      {"Images|*.vnk;*.img", {"Images (*.vnk *.img)"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(QtNameFilters(c.filter), c.expected);
  }
}

// Read-only is a matter of the permission bits, for root too: a file or
// folder without any write bit is refused.
TEST(WritableChoiceTest, AFileOrFolderWithoutWriteBitsIsReadOnlyForEverybody) {
  // Four paths are checked: a writable file, a new name in a writable folder, a file of mode 0444,
  // and a new name in a folder of mode 0555. Only the first two count as writable.
  test::TempDir dir;
  const std::string folder = dir.File("locked");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  test::WriteBytes(dir.File("open.vnk"), {1});
  test::WriteBytes(dir.File("locked.vnk"), {1});
  ASSERT_EQ(::chmod(dir.File("locked.vnk").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  struct Case {
    std::string path;
    bool writable;
  };
  const Case cases[] = {
      {dir.File("open.vnk"), true},
      {dir.File("new.vnk"), true},
      {dir.File("locked.vnk"), false},
      {folder + "/new.vnk", false},
  };
  for (const Case& c : cases) EXPECT_EQ(WritableChoice(c.path), c.writable) << c.path;
  ::chmod(folder.c_str(), 0755);
}

// Before data is destroyed, Enter gives the answer Escape gives.
TEST(QtDialogsTest, EnterAnswersCancelInABoxBeforeDataIsDestroyed) {
  QtDialogs dialogs;
  QString pressedByEnter;
  QTimer::singleShot(0, [&] {
    // The queued call finds the message box that Ask shows as the modal widget. It notes the text
    // of the default button, the one Enter would press, and closes the box without pressing any
    // button.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    if (box->defaultButton() != nullptr) pressedByEnter = box->defaultButton()->text();
    box->close();
  });
  const platform::Button answer = dialogs.Ask({platform::DialogKind::Destructive, "", "All data will be erased.",
                                               {platform::Button::Ok, platform::Button::Cancel}});
  EXPECT_EQ(pressedByEnter, "Cancel");
  EXPECT_EQ(answer, platform::Button::Cancel);
}

// Choosing a file in a dialog makes its folder the current one.
TEST(QtDialogsTest, TheCurrentFolderFollowsTheChosenFile) {
  // The starting folder is noted, and a queued call chooses a file in the temporary folder and
  // accepts the dialog. The folder after the choice is read before the starting one is restored,
  // and the checks come last, so a failed check does not leave the folder changed for later tests.
  test::TempDir dir;
  char* started = ::getcwd(nullptr, 0);
  QtDialogs dialogs;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    dialog->selectFile(QString::fromStdString(dir.File("chosen.vnk")));
    // accept is invoked by name through Qt's meta-object system.
    QMetaObject::invokeMethod(dialog, "accept");
  });
  const std::optional<std::string> chosen =
      dialogs.ChooseFile({platform::FileDialogType::Open, "vnk", "Vornak files(*.vnk)|*.vnk", false});
  char* now = ::getcwd(nullptr, 0);
  // A null from getcwd becomes an empty path.
  const std::string current = now != nullptr ? now : "";
  std::free(now);
  EXPECT_EQ(::chdir(started), 0);
  std::free(started);
  EXPECT_EQ(chosen, dir.File("chosen.vnk"));
  // Both sides are made canonical, so that symbolic links or . and .. in either path do not make
  // the same folder compare unequal.
  EXPECT_EQ(std::filesystem::canonical(current), std::filesystem::canonical(dir.path()));
}

}  // namespace
}  // namespace vornak::forms
