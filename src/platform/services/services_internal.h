#pragma once
// Internals shared by the services' .cpp files; not for other modules.

#include <string>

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
