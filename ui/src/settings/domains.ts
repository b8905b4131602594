// The web domains that the Help answers and the credit line name.
export const DATA_PROVIDER_DOMAIN = "db-ip.com";
export const CAPTURE_DRIVER_DOMAIN = "npcap.com";
