#pragma once

// The dialog service of the tests.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/dialogs.h"

namespace vornak::test {

// Test double: records every box and answers questions from a script. A box
// with one button needs no answer; a question the script did not expect is
// answered with its last button (Cancel or No) and counted, so that tests can
// fail on it without blocking.
class ScriptedDialogs final : public core::Dialogs {
 public:
  void Answer(core::Button button) { answers_.push_back(button); }
  void AnswerFile(std::optional<std::string> path) { files_.push_back(std::move(path)); }

  core::Button Ask(const core::Question& question) override {
    asked.push_back(question);
    if (onAsk) onAsk(question);
    if (question.buttons.size() <= 1) return question.buttons.empty() ? core::Button::Ok : question.buttons[0];
    if (answers_.empty()) {
      ++unscripted;
      return question.buttons.back();
    }
    core::Button answer = answers_.front();
    answers_.pop_front();
    return answer;
  }

  std::optional<std::string> ChooseFile(const core::FileDialogRequest& request) override {
    fileRequests.push_back(request);
    if (files_.empty()) {
      ++unscripted;
      return std::nullopt;
    }
    std::optional<std::string> path = files_.front();
    files_.pop_front();
    return path;
  }

  // The texts of the questions asked so far, in order.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const core::Question& question : asked) texts.push_back(question.text);
    return texts;
  }

  std::vector<core::Question> asked;
  std::vector<core::FileDialogRequest> fileRequests;
  int unscripted = 0;
  // Runs while a box is on screen: what the user does meanwhile.
  std::function<void(const core::Question&)> onAsk;

 private:
  std::deque<core::Button> answers_;
  std::deque<std::optional<std::string>> files_;
};

}  // namespace vornak::test
