#pragma once
// Internals of the ads module shared by its .cpp files.

#include "platform/services/services.h"

// Routes a network event to the ad-unit controller, the revive's zone video and the log.
void DispatchAdEvent(const AdEvent& event);
