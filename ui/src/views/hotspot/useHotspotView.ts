// The Hotspot view's state for one visit: the polls of the native side, the fields and choices,
// and the actions with their messages.
import { useCallback, useEffect, useRef, useState } from "react";
import { error_text } from "../../model/errorText";
import { page_commands } from "../../native/commands";
import type { AdapterRow, DeviceRow, HotspotJob, HotspotStatus, SharingStatus } from "../../native/replies";
import { wait_for_hotspot_job } from "./hotspotCommands";
import {
  action_outcome,
  devices_address,
  DEVICES_POLL_MS,
  guess_hotspot_adapter,
  is_hotspot_on,
  preselected_private,
  REFRESH_MS,
  type HotspotAction,
} from "./hotspotModel";

// The status reads fail with this when the system has no PowerShell to run the scripts.
const NO_SCRIPTS_TEXT = "Could not run PowerShell:";

function cannot_run_scripts(text: string): boolean {
  return text.includes(NO_SCRIPTS_TEXT);
}

export function useHotspotView() {
  const [status, set_status] = useState<HotspotStatus | null>(null);
  const [sharing, set_sharing] = useState<SharingStatus | null>(null);
  const [adapters, set_adapters] = useState<AdapterRow[]>([]);
  const [devices, set_devices] = useState<DeviceRow[]>([]);
  const [loaded, set_loaded] = useState(false);
  const [name, set_name] = useState("");
  const [password, set_password] = useState("");
  const [show_password, set_show_password] = useState(false);
  const [public_adapter, set_public_adapter] = useState("");
  const [private_adapter, set_private_adapter] = useState("");
  const [auto_share, set_auto_share] = useState(true);
  const [busy, set_busy] = useState<HotspotAction | null>(null);
  const [success, set_success] = useState<string | null>(null);
  const [warning, set_warning] = useState<string | null>(null);
  const [error, set_error] = useState<string | null>(null);
  // The failure of the last status read, kept apart from the actions' messages so that the
  // refresh that follows an action never hides what the action said.
  const [read_error, set_read_error] = useState<string | null>(null);
  // This system cannot run the hotspot's scripts at all (no PowerShell): the view then offers
  // only what works without them.
  const [unavailable, set_unavailable] = useState(false);
  // The name of the last good Save, for the badge while no status can be read.
  const [saved_name, set_saved_name] = useState<string | null>(null);
  const [private_picked, set_private_picked] = useState(false);
  const status_applied = useRef(false);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // The three status commands together; each answer is applied as it comes, a failure of the
  // hotspot or sharing status shows its text, a failed adapter list keeps the previous one.
  const refresh = useCallback(async () => {
    const [hotspot, shared, listed] = await Promise.allSettled([
      page_commands.hotspotStatus(),
      page_commands.sharingStatus(),
      page_commands.sharingAdapters(),
    ]);
    if (!mounted.current) return;
    const failures = [hotspot, shared].flatMap((read) => (read.status === "rejected" ? [error_text(read.reason)] : []));
    set_unavailable(failures.some(cannot_run_scripts));
    set_read_error(failures.length > 0 ? failures[failures.length - 1] : null);
    if (hotspot.status === "fulfilled") {
      const answer = hotspot.value;
      set_status(answer);
      if (!status_applied.current) {
        status_applied.current = true;
        set_name(answer.ssid);
        set_auto_share(answer.autoShare);
        if (answer.publicAdapter !== "") set_public_adapter(answer.publicAdapter);
      }
    }
    if (shared.status === "fulfilled") {
      const answer = shared.value;
      set_sharing(answer);
      if (answer.public) set_public_adapter(answer.public);
      if (answer.private) set_private_adapter(answer.private);
      if (answer.on) set_private_picked(false);
    }
    if (listed.status === "fulfilled") set_adapters(listed.value);
    set_loaded(true);
  }, []);

  useEffect(() => {
    // The status is polled from the native side: the first poll belongs to the mount. The rule
    // cannot see that refresh sets state only once the native side has answered.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    void refresh();
    const timer = setInterval(() => void refresh(), REFRESH_MS);
    return () => clearInterval(timer);
  }, [refresh]);

  const address = devices_address(adapters, private_adapter, sharing);
  useEffect(() => {
    let live = true;
    const poll = () => {
      page_commands.hotspotDevices(address).then(
        (rows) => {
          if (live) set_devices(rows);
        },
        () => {
          if (live) set_devices([]);
        },
      );
    };
    poll();
    const timer = setInterval(poll, DEVICES_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [address]);

  const hotspot_on = is_hotspot_on(status);
  const guess = guess_hotspot_adapter(adapters, public_adapter);
  // The preselection is decided while rendering, from what this render shows: React renders
  // again at once with the adapter taken, before anything is drawn, and the next render finds
  // nothing left to take. It stays taken when the status changes later, as a choice would.
  const preselected = preselected_private(hotspot_on, sharing, guess, private_picked, private_adapter);
  if (preselected !== null) set_private_adapter(preselected);

  async function run_action(
    kind: HotspotAction,
    action: () => Promise<HotspotJob | null>,
    default_text: string | null,
  ): Promise<void> {
    set_busy(kind);
    set_error(null);
    set_success(null);
    set_warning(null);
    try {
      const record = await action();
      if (!mounted.current) return;
      const outcome = action_outcome(record, default_text);
      if (outcome.warning !== null) {
        set_warning(outcome.warning);
        set_private_picked(false);
      } else if (outcome.success !== null) {
        set_success(outcome.success);
      }
    } catch (failure) {
      if (mounted.current) set_error(error_text(failure));
    } finally {
      if (mounted.current) {
        set_busy(null);
        void refresh();
      }
    }
  }

  const save_prefs = (adapter: string, share: boolean) => {
    page_commands.hotspotPrefs(adapter, share).catch((failure) => {
      if (mounted.current) set_error(error_text(failure));
    });
  };

  const job_action = (start: () => Promise<unknown>) => async () => {
    await start();
    return wait_for_hotspot_job();
  };

  // What each part of the page needs: the messages above the cards, the hotspot card, the
  // sharing card and the list of connected devices.
  const messages = { success, warning, error, read_error, unavailable };
  const hotspot = {
    status,
    loaded,
    unavailable,
    busy,
    hotspot_on,
    saved_name,
    name,
    password,
    show_password,
    auto_share,
    public_adapter,
    set_name,
    set_password,
    toggle_show_password: () => set_show_password((shown) => !shown),
    change_auto_share(share: boolean) {
      set_auto_share(share);
      save_prefs(public_adapter, share);
    },
    save: () =>
      run_action(
        "save",
        async () => {
          await page_commands.hotspotSave(name, password === "" ? null : password);
          set_saved_name(name);
          set_password("");
          set_show_password(false);
          return null;
        },
        "Saved.",
      ),
    start: () => run_action("start", job_action(page_commands.hotspotStart), "Hotspot started."),
    stop: () => run_action("stop", job_action(page_commands.hotspotStop), "Hotspot stopped."),
  };
  const sharing_card = {
    sharing,
    adapters,
    loaded,
    unavailable,
    busy,
    hotspot_on,
    guess,
    public_adapter,
    private_adapter,
    choose_public(adapter: string) {
      set_public_adapter(adapter);
      save_prefs(adapter, auto_share);
    },
    choose_private(adapter: string) {
      set_private_picked(true);
      set_private_adapter(adapter);
    },
    share: () =>
      run_action(
        "apply",
        job_action(() => page_commands.sharingApply(public_adapter, private_adapter)),
        "Sharing is on.",
      ),
    reset: () => run_action("reset", job_action(page_commands.sharingReset), "Sharing reset."),
    disable: () => run_action("reset", job_action(page_commands.sharingReset), "Sharing is off."),
  };
  return { messages, hotspot, sharing: sharing_card, devices };
}

export type HotspotView = ReturnType<typeof useHotspotView>;
export type HotspotMessages = HotspotView["messages"];
export type HotspotCardState = HotspotView["hotspot"];
export type SharingCardState = HotspotView["sharing"];
