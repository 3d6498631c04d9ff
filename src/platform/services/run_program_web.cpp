// A page starts no programs: every helper program counts as failed (notifications stay
// recorded only).

#include "platform/services/services_internal.h"

bool RunHelperProgram(const std::vector<std::string>&) { return false; }
