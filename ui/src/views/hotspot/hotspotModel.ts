// The Hotspot view's rules that do not depend on drawing: what is derived from the last replies
// and the user's choices.
import type { SelectOption } from "../../components";
import type { AdapterRow, HotspotJob, HotspotStatus, SharingStatus } from "../../native/replies";

export type HotspotAction = "save" | "start" | "stop" | "apply" | "reset";

export const REFRESH_MS = 6000;
export const DEVICES_POLL_MS = 6000;

export function is_hotspot_on(status: HotspotStatus | null): boolean {
  return status?.state === "on";
}

export function has_no_wifi(status: HotspotStatus | null): boolean {
  return status !== null && !status.wifiAvailable;
}

export function can_start(status: HotspotStatus | null, busy: HotspotAction | null): boolean {
  return status !== null && status.wifiAvailable && status.hasPassword && status.ssid !== "" && busy === null;
}

export function can_share(
  public_adapter: string,
  private_adapter: string,
  sharing: SharingStatus | null,
  busy: HotspotAction | null,
): boolean {
  return (
    public_adapter !== "" &&
    private_adapter !== "" &&
    public_adapter !== private_adapter &&
    sharing?.on !== true &&
    busy === null
  );
}

// The address whose devices are listed: none while sharing is on, else the private adapter's.
export function devices_address(
  adapters: AdapterRow[],
  private_adapter: string,
  sharing: SharingStatus | null,
): string | null {
  if (sharing?.on === true) return null;
  return adapters.find((row) => row.name === private_adapter)?.ipv4 ?? null;
}

const WIFI_DIRECT = /wi-?fi direct virtual/i;

// The first connected adapter, other than the public one, that looks like the hotspot's.
export function guess_hotspot_adapter(adapters: AdapterRow[], public_adapter: string): string | null {
  const row = adapters.find(
    (adapter) =>
      adapter.connected &&
      adapter.name !== public_adapter &&
      (adapter.ipv4 === "192.168.137.1" || WIFI_DIRECT.test(adapter.description)),
  );
  return row ? row.name : null;
}

export function adapter_options(adapters: AdapterRow[], other_choice: string): SelectOption[] {
  return adapters.map((row) => {
    const tags: string[] = [];
    if (!row.connected) tags.push("Not connected");
    if (row.isVirtual) tags.push("Virtual");
    const description = [row.description, row.ipv4 ?? ""].filter((part) => part !== "").join(" · ");
    return {
      value: row.name,
      label: row.name,
      description,
      tags,
      disabled: row.name === other_choice,
    };
  });
}

export function client_label(status: HotspotStatus | null): string {
  const count = status?.clients ?? 0;
  return `${count} ${count === 1 ? "client" : "clients"}`;
}

// Whether the private select should take the guess now.
export function preselected_private(
  hotspot_on: boolean,
  sharing: SharingStatus | null,
  guess: string | null,
  private_picked: boolean,
  private_adapter: string,
): string | null {
  if (hotspot_on && sharing?.on !== true && guess !== null && !private_picked && private_adapter !== guess)
    return guess;
  return null;
}

export interface ActionOutcome {
  success: string | null;
  warning: string | null;
}

// What an action that ended without failing shows: its warning in amber, else its note or the
// default text in green.
export function action_outcome(record: HotspotJob | null, default_text: string | null): ActionOutcome {
  if (record !== null && typeof record.warning === "string" && record.warning !== "") {
    return { success: null, warning: record.warning };
  }
  if (default_text === null) return { success: null, warning: null };
  const note = record !== null && typeof record.note === "string" && record.note !== "" ? record.note : null;
  return { success: note ?? default_text, warning: null };
}
