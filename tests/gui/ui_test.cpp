// The pieces the windows add to Qt, on their own: radio groups, text boxes,
// the name box's events, the menu bar, the exception box and the file
// dialog filters.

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

#include "tests/gui/gui_fixtures.h"
#include "tests/support/fixtures.h"
#include "ui/controls.h"
#include "ui/events.h"
#include "ui/menu_bar.h"
#include "ui/qt_dialogs.h"

namespace vornak::ui {
namespace {

TEST(RadioGroupTest, ItemsShareTheAreaBelowTheCaption) {
  RadioGroup group("Action To Perform", nullptr);
  group.AddButton("Save Image");
  group.AddButton("Restore Image");
  group.setGeometry(0, 0, 168, 106);
  group.show();
  test::ProcessEvents();
  const QRect first = group.Buttons()->button(0)->geometry();
  const QRect second = group.Buttons()->button(1)->geometry();
  EXPECT_EQ(first.height(), second.height());
  EXPECT_EQ(second.top(), first.bottom() + 1);
  EXPECT_GT(first.top(), group.fontMetrics().height() - 1);
  EXPECT_LE(second.bottom(), 106);
}

// The output area starts with one empty line and takes listings line by line.
TEST(AppendLineTest, EachLineFollowsTheTextWhereverItsLastBreakIs) {
  struct Case {
    QString start;
    QStringList appended;
    QStringList lines;
  };
  const Case cases[] = {
      {"", {"x", "y"}, {"x", "y"}},
      {"\n", {"x"}, {"", "x"}},
      {"", {"x", "", "z"}, {"x", "", "z"}},
      {"a\nb\n", {"c"}, {"a", "b", "c"}},
      {"a\nb", {"c"}, {"a", "b", "c"}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    QPlainTextEdit box;
    box.setPlainText(cases[i].start);
    for (const QString& line : cases[i].appended) AppendLine(box, line);
    EXPECT_EQ(test::LinesOf(box), cases[i].lines);
  }
}

TEST(TextEditTest, DisplayLinesAreTheLinesAsTheBoxWrapsThem) {
  QPlainTextEdit box;
  box.setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  box.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box.resize(120, 200);
  box.show();
  const QString line = "one two three four five six seven eight nine ten";
  box.setPlainText(line + "\nend");
  test::ProcessEvents();
  const QStringList shown = DisplayLines(box);
  EXPECT_GT(shown.size(), 2);
  EXPECT_EQ(shown.last(), "end");
  EXPECT_EQ(QStringList(shown.begin(), shown.end() - 1).join(QString()), line);

  box.resize(2000, 200);
  test::ProcessEvents();
  EXPECT_EQ(DisplayLines(box), (QStringList{line, "end"}));
}

TEST(NameBoxTest, ExitRunsWhenTheFocusMovesOnAndKeyUpNamesEnterPressedInTheBox) {
  QWidget window;
  auto* edit = new NameBox(&window);
  auto* other = new QPushButton(&window);
  other->move(0, 40);
  int exits = 0;
  std::vector<int> keys;
  QObject::connect(edit, &NameBox::exited, [&] { ++exits; });
  QObject::connect(edit, &NameBox::keyReleased, [&](int key) { keys.push_back(key); });
  window.show();
  QApplication::setActiveWindow(&window);
  edit->setFocus();
  test::ProcessEvents();

  QTest::keyClick(edit, Qt::Key_A);
  QTest::keyClick(edit, Qt::Key_Return);
  QTest::keyClick(edit, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(keys, (std::vector<int>{Qt::Key_A, Qt::Key_Return, Qt::Key_Return}));

  // Enter that closes a message box on its press is released in the box: a
  // release counts only after a press in the box, with no leaving between.
  keys.clear();
  QTest::keyRelease(edit, Qt::Key_Return);
  QTest::keyPress(edit, Qt::Key_Return);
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
  EXPECT_EQ(exits, 0);
  other->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(exits, 1);
}

// Hiding every menu of the bar leaves the bar its height.
TEST(MenuBarTest, KeepsItsHeightWhileEveryMenuIsHidden) {
  QMainWindow window;
  window.setCentralWidget(new QWidget);
  auto* bar = new MenuBar(&window);
  QMenu* file = bar->addMenu("&File");
  QMenu* help = bar->addMenu("&Help");
  window.setMenuBar(bar);
  window.resize(300, 200);
  window.show();
  test::ProcessEvents();
  const int top = window.centralWidget()->y();
  ASSERT_GT(top, 0);
  for (bool visible : {false, true}) {
    file->menuAction()->setVisible(visible);
    help->menuAction()->setVisible(visible);
    test::ProcessEvents();
    EXPECT_EQ(window.centralWidget()->y(), top) << "menus visible: " << visible;
  }
}

TEST(ShowingExceptionsTest, AnExceptionFromAHandlerIsShownAndTheProgramGoesOn) {
  test::ScriptedDialogs dialogs;
  QCoreApplication::setApplicationName("Vornak");
  QPushButton button;
  int runs = 0;
  QObject::connect(&button, &QPushButton::clicked, [&] {
    ShowingExceptions(dialogs, [&] {
      if (++runs == 1) throw std::runtime_error("Memory allocation error.");
    });
  });
  button.click();
  button.click();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(dialogs.asked, std::vector<core::Question>({{core::DialogKind::Information, "Vornak",
                                                              "Memory allocation error.", {core::Button::Ok}}}));
}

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
  test::TempDir dir;
  const std::string folder = dir.File("locked");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.File("open").c_str(), 0755), 0);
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
      // A folder chosen to write into is writable or not itself.
      {folder, false},
      {dir.File("open"), true},
  };
  for (const Case& c : cases) EXPECT_EQ(WritableChoice(c.path), c.writable) << c.path;
  ::chmod(folder.c_str(), 0755);
}

// Before data is destroyed, Enter gives the answer Escape gives.
TEST(QtDialogsTest, EnterAnswersCancelInABoxBeforeDataIsDestroyed) {
  QtDialogs dialogs;
  QString pressedByEnter;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    if (box->defaultButton() != nullptr) pressedByEnter = box->defaultButton()->text();
    box->close();
  });
  const core::Button answer = dialogs.Ask({core::DialogKind::Destructive, "", "All data will be erased.",
                                               {core::Button::Ok, core::Button::Cancel}});
  EXPECT_EQ(pressedByEnter, "Cancel");
  EXPECT_EQ(answer, core::Button::Cancel);
}

// Choosing a file in a dialog makes its folder the current one.
TEST(QtDialogsTest, TheCurrentFolderFollowsTheChosenFile) {
  test::TempDir dir;
  char* started = ::getcwd(nullptr, 0);
  QtDialogs dialogs;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    dialog->selectFile(QString::fromStdString(dir.File("chosen.vnk")));
    QMetaObject::invokeMethod(dialog, "accept");
  });
  const std::optional<std::string> chosen =
      dialogs.ChooseFile({core::FileDialogType::Open, "vnk", "Vornak files(*.vnk)|*.vnk", false, ""});
  char* now = ::getcwd(nullptr, 0);
  const std::string current = now != nullptr ? now : "";
  std::free(now);
  EXPECT_EQ(::chdir(started), 0);
  std::free(started);
  EXPECT_EQ(chosen, dir.File("chosen.vnk"));
  EXPECT_EQ(std::filesystem::canonical(current), std::filesystem::canonical(dir.path()));
}

}  // namespace
}  // namespace vornak::ui
