// On the desktop each commit is on disk once SQLite returns: nothing more to do.

#include "platform/services/services_internal.h"

void SyncStoreFolder() {}
