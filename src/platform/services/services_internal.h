#pragma once
// Internals shared by the services' .cpp files; not for other modules.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// application/x-www-form-urlencoded: every byte outside A-Z a-z 0-9 - . _ ~ is %XX.
std::string EncodeWebForm(const std::vector<std::pair<std::string, std::string>>& fields);
// The checks every backend makes before parsing an address: http:// or https:// (any case) and
// no spaces or control characters.
bool HasWebScheme(std::string_view url);

namespace StoreInternal {
// The store key of the device identifier: hidden from the game's keys, kept by DeleteAll.
inline constexpr const char* kDeviceIdKey = "__device_id";
// The directory given to the last Open ("" before any).
std::string Directory();
// Reads and writes the reserved device identifier entry; false when no file is open or the
// write did not reach the disk.
bool GetDeviceId(std::string& id);
bool SetDeviceId(const std::string& id);
}  // namespace StoreInternal

// After each commit of the settings store: a browser keeps the store's folder in memory until
// it is copied to its lasting storage; on the desktop the file system already holds it.
void SyncStoreFolder();

// Runs program argv[0] with its arguments (no shell), its output discarded, and waits for it at
// most five seconds. True when it exited with status 0.
bool RunHelperProgram(const std::vector<std::string>& argv);
