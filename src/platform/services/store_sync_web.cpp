// In the browser the store's folder is memory mounted over IndexedDB: each commit starts a
// copy to IndexedDB (web/library_trolvane.js coalesces copies that overlap).

#include "platform/services/services_internal.h"

extern "C" void trolvane_sync_store();

void SyncStoreFolder() { trolvane_sync_store(); }
