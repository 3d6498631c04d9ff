// On the desktop every font file is on disk or missing for good: nothing is asked for.

#include "platform/ui/text_internal.h"

bool RequestFontFile(const char*) { return false; }
