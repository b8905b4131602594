#pragma once
// The shared state objects of the desktop process. The seven tool states are created in this
// order at start-up and kept until the process ends; every command that names one receives the
// same object.
#include "capture/capture_state.h"
#include "capture/lookup_state.h"
#include "hotspot/hotspot_state.h"
#include "scan/scan_state.h"
#include "services/app_environment.h"
#include "services/ipdb_folder.h"
#include "update/update_state.h"
#include "vpn/vpn_state.h"

namespace lark {

struct AppStates {
    explicit AppStates(AppEnvironment environment_at_start)
        : environment(std::move(environment_at_start)), update(environment.update_url) {}

    const AppEnvironment environment;
    CaptureState capture;
    ScanState scan;
    VpnState vpn;
    HotspotState hotspot{environment.windows_folder};
    IpdbFolder ipdb;
    UpdateState update;
    // The address look-ups: packed databases, the opened city database and its refresh thread.
    LookupState lookups;

    // Ends the threads of every tool, in a fixed order: first what changes the system (hotspot
    // and tunnel jobs), then the scan and the capture.
    void stop() {
        hotspot.stop();
        vpn.stop();
        scan.stop();
        capture.stop();
        update.stop();
        lookups.stop();
    }
};

}  // namespace lark
