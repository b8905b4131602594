#pragma once
// The four shared state objects of the desktop process, created in this order at start-up and
// kept until the process ends. Every command that names one receives the same object.
#include <memory>

#include "capture/capture_state.h"
#include "capture/lookup_state.h"
#include "hotspot/hotspot_state.h"
#include "scan/scan_state.h"
#include "vpn/vpn_state.h"

namespace lark {

struct AppStates {
    std::shared_ptr<CaptureState> capture = std::make_shared<CaptureState>();
    std::shared_ptr<ScanState> scan = std::make_shared<ScanState>();
    std::shared_ptr<VpnState> vpn = std::make_shared<VpnState>();
    std::shared_ptr<HotspotState> hotspot = std::make_shared<HotspotState>();
    // The address look-ups: packed databases, the opened city database and its refresh thread.
    std::shared_ptr<LookupState> lookups = std::make_shared<LookupState>();
};

}  // namespace lark
