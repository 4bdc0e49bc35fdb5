#pragma once

// The version of this build, as the project's CMake knows it ("1.2.0"): what
// `vnk --version`, `vornak --version` and the about box tell.

#include <string_view>

namespace vornak::core {

std::string_view ProgramVersion();

}  // namespace vornak::core
