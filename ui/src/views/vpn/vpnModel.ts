// The VPN view's rules that do not depend on drawing: tunnel names from file names, the
// selection that follows the status, and the texts derived from a tunnel.
import type { TunnelSummary, VpnStatusReply } from "../../native/replies";

export const STATUS_REFRESH_MS = 5000;
export const LOG_REFRESH_MS = 3000;
export const MAX_TUNNEL_FILE_BYTES = 16384;

export const RENAME_FILE_TEXT = "Rename the file first. Tunnel names use letters, numbers and _ = + . - only.";
export const FILE_TOO_LARGE_TEXT = "That file is too large to be a WireGuard tunnel.";
// The native side's answer to an edited text over the limit.
export const TEXT_TOO_LARGE_TEXT = "That text is too large to be a WireGuard tunnel.";

const NAME_LIMIT = 32;
const ACCEPTED_NAME = /^[A-Za-z0-9_=+.-]{1,32}$/;

// The tunnel name for a picked file: a trailing ".conf" in any letter case removed, every
// character outside letters, digits and _ = + . - replaced by "-", the first 32 characters
// kept. Null when nothing is left.
export function tunnel_name_from_file(file_name: string): string | null {
  const stem = file_name.replace(/\.conf$/i, "");
  // Whole code points, so a character outside the BMP becomes one "-", as any other would.
  const name = Array.from(stem, (character) => (/^[A-Za-z0-9_=+.-]$/.test(character) ? character : "-"))
    .join("")
    .slice(0, NAME_LIMIT);
  return ACCEPTED_NAME.test(name) ? name : null;
}

// The selection after a new status: kept while the tunnel is listed, else the first listed
// tunnel, else none.
export function next_selection(status: VpnStatusReply, selected: string | null): string | null {
  if (selected !== null && status.tunnels.some((tunnel) => tunnel.name === selected)) return selected;
  return status.tunnels[0]?.name ?? null;
}

export function selected_tunnel(status: VpnStatusReply | null, selected: string | null): TunnelSummary | null {
  if (status === null || selected === null) return null;
  return status.tunnels.find((tunnel) => tunnel.name === selected) ?? null;
}

// The Delete button's text: the armed button asks about the tunnel by name when the name is
// short, else about "it".
export function delete_label(name: string, armed: boolean): string {
  if (!armed) return "Delete";
  return `Delete ${name.length <= 8 ? name : "it"}?`;
}

// "Peer" for the only peer, "Peer 1", "Peer 2", ... when there are more.
export function peer_heading(index: number, count: number): string {
  return count > 1 ? `Peer ${index + 1}` : "Peer";
}

// Listen port and MTU are shown only when set and not 0.
export function shown_number(value: number | null): string | null {
  return value === null || value === 0 ? null : String(value);
}

// Whether a text is over the tunnel limit in UTF-8 bytes. A text with more UTF-16 units than the
// limit is over it without being encoded (no unit takes less than a byte), so a pasted megabyte
// costs nothing here.
export function over_tunnel_limit(text: string): boolean {
  if (text.length > MAX_TUNNEL_FILE_BYTES) return true;
  return new TextEncoder().encode(text).length > MAX_TUNNEL_FILE_BYTES;
}
