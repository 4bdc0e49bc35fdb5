#pragma once

// Handlers of the windows' signals. A handler that lets an exception escape
// would take it through Qt's event loop, which cannot carry it: the window
// runs such a handler through ShowingExceptions, which shows the exception in
// the standard exception box and lets the program go on.

#include <exception>
#include <functional>

#include "core/dialogs.h"

namespace vornak::ui {

// The standard exception box through `dialogs`: the program's name as the
// title, the message, OK.
void ShowException(core::Dialogs& dialogs, std::exception_ptr error);

// Runs `body`; an exception that escapes it goes to the exception box.
void ShowingExceptions(core::Dialogs& dialogs, const std::function<void()>& body);

}  // namespace vornak::ui
