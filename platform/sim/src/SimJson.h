// The JSON lines of the simulator log (schema in docs/simulator.md).
#pragma once

#include <string>

#include "platform/sim/SimWorld.h"
#include "shared/JsonText.h"

namespace ink::platform::sim {

using ink::JsonString;
// One posted event as its log line.
std::string EventJson(const RecordedEvent& event);
std::string OverlayJson(const RecordedOverlay& overlay);
std::string OpenJson(const std::string& path);

}  // namespace ink::platform::sim
