#pragma once

// Message boxes on a terminal: texts on stderr, questions answered on the
// terminal when there is one. A question that cannot be asked takes the
// answer that stops (Cancel or No).

#include <string>
#include <string_view>

#include "core/dialogs.h"

namespace vornak::cli {

class TerminalDialogs final : public core::Dialogs {
 public:
  core::Button Ask(const core::Question& question) override;
  std::optional<std::string> ChooseFile(const core::FileDialogRequest& request) override;
};

// True when stdin is a terminal a question can be put to.
bool CanAskQuestions();

// Text read from an image or a disk (a name, a description) as it goes to
// stdout: with its control characters escaped when stdout is a terminal, so
// that no image can steer the terminal; unchanged into a pipe or a file.
std::string ForStdout(std::string_view text);

}  // namespace vornak::cli
