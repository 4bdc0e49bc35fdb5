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
class ScriptedDialogs final : public platform::Dialogs {
 public:
  void Answer(platform::Button button) { answers_.push_back(button); }
  void AnswerFile(std::optional<std::string> path) { files_.push_back(std::move(path)); }

  platform::Button Ask(const platform::Question& question) override {
    asked.push_back(question);
    if (onAsk) onAsk(question);
    if (question.buttons.size() <= 1) return question.buttons.empty() ? platform::Button::Ok : question.buttons[0];
    if (answers_.empty()) {
      ++unscripted;
      return question.buttons.back();
    }
    platform::Button answer = answers_.front();
    answers_.pop_front();
    return answer;
  }

  std::optional<std::string> ChooseFile(const platform::FileDialogRequest& request) override {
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
    for (const platform::Question& question : asked) texts.push_back(question.text);
    return texts;
  }

  std::vector<platform::Question> asked;
  std::vector<platform::FileDialogRequest> fileRequests;
  int unscripted = 0;
  // Runs while a box is on screen: what the user does meanwhile.
  std::function<void(const platform::Question&)> onAsk;

 private:
  std::deque<platform::Button> answers_;
  std::deque<std::optional<std::string>> files_;
};

}  // namespace vornak::test
