/*
 * Answers core::Dialogs questions on a terminal. Ask prints the text on stderr, offers the buttons
 * as a choice such as [Yes/No], and reads lines from stdin until Answered maps one to a button.
 * The last button is the answer that stops; it is taken when stdin is no terminal or the input
 * ends. ForStdout escapes control characters only when stdout is a terminal.
 */
#include "cli/terminal.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "core/codepage.h"

namespace vornak::cli {
namespace {

using core::Button;

std::string_view ButtonName(Button button) {
  switch (button) {
    case Button::Ok: return "OK";
    case Button::Cancel: return "Cancel";
    case Button::Yes: return "Yes";
    case Button::No: return "No";
    case Button::Retry: return "Retry";
  }
  return "";
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// The button an answer names: a button's name or its beginning ("ok", "c"),
// or y/yes and n/no for the button that goes on or the one that stops.
std::optional<Button> Answered(const std::vector<Button>& buttons, const std::string& answer) {
  if (answer.empty()) return std::nullopt;
  for (Button button : buttons) {
    const std::string name = Lower(ButtonName(button));
    // A prefix of a button's name picks that button, with the first button in order winning: given
    // Retry and Cancel, 'c' gives Cancel.
    if (name.compare(0, answer.size(), answer) == 0) return button;
  }
  // Reached only when no name matches: given OK and Cancel, 'y' gives OK and 'n' gives Cancel.
  if (answer == "y" || answer == "yes") return buttons.front();
  if (answer == "n" || answer == "no") return buttons.back();
  return std::nullopt;
}

}  // namespace

bool CanAskQuestions() { return ::isatty(STDIN_FILENO) == 1; }

std::string ForStdout(std::string_view text) {
  // Checked once per process and kept.
  static const bool terminal = ::isatty(STDOUT_FILENO) == 1;
  return terminal ? core::EscapeControls(text) : std::string(text);
}

Button TerminalDialogs::Ask(const core::Question& question) {
  std::cerr << question.text;
  if (question.text.empty() || question.text.back() != '\n') std::cerr << "\n";
  // With one button or none there is nothing to choose, and no buttons answers Ok.
  if (question.buttons.size() <= 1) return question.buttons.empty() ? Button::Ok : question.buttons[0];

  const Button stop = question.buttons.back();
  if (!CanAskQuestions()) {
    std::cerr << "(no terminal to answer on: " << ButtonName(stop) << ")\n";
    return stop;
  }
  std::string choices;
  for (std::size_t i = 0; i < question.buttons.size(); ++i) {
    if (i) choices += '/';
    choices += ButtonName(question.buttons[i]);
  }
  for (;;) {
    std::cerr << "[" << choices << "] " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) return stop;
    // The answer is lowered first, so YES or Y count as yes.
    if (std::optional<Button> button = Answered(question.buttons, Lower(answer))) return *button;
    std::cerr << "Please answer " << choices << " (y or n).\n";
  }
}

std::optional<std::string> TerminalDialogs::ChooseFile(const core::FileDialogRequest&) {
  return std::nullopt;
}

}  // namespace vornak::cli
