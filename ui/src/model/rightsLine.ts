// The failures that come from missing rights to the network (capture, replay and scan need raw
// sockets, a tunnel needs the network administration right) carry their Windows wording, which the
// views show unchanged; on Linux the way out is another, so one line of ours follows them.

// A capture, a replay or a scan refused the adapter.
export const ADAPTER_ACCESS_TEXT =
  "Windows blocked access to the network adapter. Run the app as administrator, or reinstall Npcap with non-admin capture enabled.";
// A tunnel's start was refused.
export const TUNNEL_PERMISSION_TEXT = "Windows did not give permission. Press Yes on the Windows prompt and try again.";

export const RIGHTS_LINE =
  'On Linux: run Larkspan as root, or install it for your group as the README\'s "Rights on Linux" says.';

const RIGHTS_TEXTS: ReadonlySet<string> = new Set([ADAPTER_ACCESS_TEXT, TUNNEL_PERMISSION_TEXT]);

// The line that follows an error text, or null when the text is not a failure for want of rights.
export function rights_line(text: string): string | null {
  return RIGHTS_TEXTS.has(text) ? RIGHTS_LINE : null;
}
