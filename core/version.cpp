/*
 * Returns the version string that the build defines as VORNAK_VERSION.
 */
#include "core/version.h"

namespace vornak::core {

std::string_view ProgramVersion() { return VORNAK_VERSION; }

}  // namespace vornak::core
