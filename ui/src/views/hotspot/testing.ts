// A saved hotspot that is off and sharing that is off, for the Hotspot view's tests.
import type { HotspotStatus, SharingStatus } from "../../native/replies";

export const STATUS: HotspotStatus = {
  state: "off",
  clients: 0,
  wifiAvailable: true,
  ssid: "Home",
  hasPassword: true,
  message: null,
  autoShare: true,
  publicAdapter: "Ethernet",
};
export const SHARING_OFF: SharingStatus = { on: false, public: null, private: null, byApp: false };
