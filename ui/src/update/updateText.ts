import type { UpdateCheckReply } from "../native/commands";

export function update_status_line(reply: UpdateCheckReply | null): string {
  return reply ? `Version ${reply.current} · ${reply.message}` : "Version …";
}

// The installer's host as the install box names it: with its port unless that is 443.
export function installer_host(url: string): string {
  try {
    const address = new URL(url);
    const port = address.port === "" || address.port === "443" ? "" : `:${address.port}`;
    return address.hostname + port;
  } catch {
    return url;
  }
}

export function update_banner_text(reply: UpdateCheckReply): string {
  const after = reply.canInstall
    ? "The app downloads it, checks it and opens the installer."
    : "Details are in Settings.";
  return `${reply.message} ${after}`;
}
