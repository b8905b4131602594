// The Capture view's state and actions, put together from one hook per concern: the adapters
// (useCaptureAdapters), the runs (useCaptureRun), the table's layout (useTableLayout) and the
// exports (useCaptureExports); here the model, the filters, labels, look-ups and the lists.
import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { ONLINE_WINDOW, type AddressStats } from "../../model/addressStats";
import { error_text } from "../../model/errorText";
import type { Filter } from "../../model/filters";
import { filter_list, hide_isp, toggle_filter } from "../../model/filterList";
import { global_filters } from "../../model/globalFilters";
import { load_ip_storage, on_ip_storage_changed, set_address_label } from "../../model/ipStorage";
import { cut_text } from "../../model/text";
import { useStore } from "../../model/useStore";
import { CaptureModel } from "./captureModel";
import { capture_commands } from "./capturePolling";
import { copy_text, COPY_BLOCKED_TEXT } from "./exports";
import { useCaptureAdapters } from "./useCaptureAdapters";
import { useCaptureExports } from "./useCaptureExports";
import { CLEARED_ALL, CLEARED_TABLE, useCaptureRun, type CaptureMessages } from "./useCaptureRun";
import { useTableLayout, type CaptureMode, type CaptureTab } from "./useTableLayout";

export { CLEARED_ALL, CLEARED_TABLE };
export type { CaptureMode, CaptureTab };

export const LABEL_LIMIT = 500;

// Labels are the notes of IP Storage, by address (a later entry wins).
async function read_labels(): Promise<Map<string, string>> {
  const labels = new Map<string, string>();
  for (const entry of await load_ip_storage()) {
    if (typeof entry.note === "string" && entry.note !== "") labels.set(entry.address, entry.note);
  }
  return labels;
}

// A subscription whose listener hears at most once per animation frame: the batches of a poll
// and the look-ups they start draw the view once, just before the frame is painted.
export function once_per_frame(subscribe: (listener: () => void) => () => void) {
  return (listener: () => void) => {
    let frame: number | null = null;
    const stop = subscribe(() => {
      if (frame !== null) return;
      frame = requestAnimationFrame(() => {
        frame = null;
        listener();
      });
    });
    return () => {
      stop();
      if (frame !== null) cancelAnimationFrame(frame);
    };
  };
}

// Hands the model the user's filters followed by the global ones whenever either list changes
// (the same list object while neither does, so the model's judging stays cached).
function filters_follower(model: CaptureModel): () => void {
  let user: readonly Filter[] | null = null;
  let globals: readonly Filter[] | null = null;
  return () => {
    const next_user = filter_list.get();
    const next_globals = global_filters.get().filters;
    if (next_user === user && next_globals === globals) return;
    user = next_user;
    globals = next_globals;
    model.set_filters(next_globals.length === 0 ? next_user : [...next_user, ...next_globals]);
  };
}

function new_model(): { model: CaptureModel; follow_filters: () => void } {
  const model = new CaptureModel(capture_commands);
  const follow_filters = filters_follower(model);
  follow_filters();
  return { model, follow_filters };
}

// The view's parts, each the slice one part of the page draws from: `run` (the adapters, a capture
// or a file, the counts), `messages`, `filters` (the user's list as switches), `layout`, `lists`
// (the IP lists and the packet table's rows), `edits` (labels and the list's row actions) and
// `exports`. The slices a poll does not change keep their identity across draws, so the parts
// drawn from them alone are not drawn again while a capture runs.
export function useCaptureView() {
  const [{ model, follow_filters }] = useState(new_model);
  const [subscribe] = useState(() => once_per_frame(model.subscribe));
  const version = useSyncExternalStore(subscribe, model.get_version);

  const [alert, set_alert] = useState<string | null>(null);
  const [status, set_status] = useState<string | null>(null);
  const setters = useMemo(() => ({ set_alert, set_status }), []);
  const messages = useMemo(() => ({ alert, status }), [alert, status]);

  const { adapters, selected, select_adapter } = useCaptureAdapters(set_alert);
  const run = useCaptureRun(model, selected, setters);
  const layout = useTableLayout();

  // The filters reach the model from the stores' own notices, before the view draws again; the
  // subscriptions below only make the view draw.
  const user_filters = useStore(filter_list);
  useStore(global_filters);
  useEffect(() => {
    follow_filters();
    const stop_user = filter_list.subscribe(follow_filters);
    const stop_globals = global_filters.subscribe(follow_filters);
    return () => {
      stop_user();
      stop_globals();
    };
  }, [follow_filters]);
  const any_filter_on = model.filters.some((filter) => filter.enabled);
  const filters = useMemo(() => ({ user_filters, any_filter_on, toggle_filter }), [user_filters, any_filter_on]);

  // Labels now and on every change of IP Storage.
  useEffect(() => {
    let live = true;
    const reload_labels = () => {
      read_labels().then(
        (labels) => {
          if (live) model.set_labels(labels);
        },
        () => undefined,
      );
    };
    reload_labels();
    const stop_listening = on_ip_storage_changed(reload_labels);
    return () => {
      live = false;
      stop_listening();
    };
  }, [model]);

  // The clock that judges online addresses, while no file is shown. It ticks only while a capture
  // runs: after a stop every address goes offline within 15 seconds, so one last tick then is
  // enough, and an idle window renders nothing (each tick drew the whole view again).
  const [now, set_now] = useState(() => Date.now() / 1000);
  useEffect(() => {
    if (run.file_name !== null) return;
    const tick = () => set_now(Date.now() / 1000);
    if (!run.running) {
      const last = setTimeout(tick, (ONLINE_WINDOW + 1) * 1000);
      return () => clearTimeout(last);
    }
    const timer = setInterval(tick, 1000);
    return () => clearInterval(timer);
  }, [run.file_name, run.running]);

  const unfiltered_ips = model.unfiltered_ips();
  const filtered_ips = model.filtered_ips();
  const filtered_traffic = model.filtered_traffic();
  const all_traffic = model.traffic.rows;

  // Detail look-ups for the addresses of both IP lists, after every change of the model: what they
  // rank (the lists, the statistics, the look-ups so far) is all the model's, and the look-ups'
  // own ends are changes of it.
  useEffect(() => {
    model.look_up_details();
  }, [model, version]);

  // Asked only of the rows the IP list draws; a new object when the lists change, so it redraws.
  const hidden = useMemo(
    () => ({ has: (address: string) => model.filtered_out(address) }),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the lists stand for what `filtered_out` reads
    [model, filtered_ips, unfiltered_ips],
  );

  const list_time =
    run.file_name !== null
      ? unfiltered_ips.reduce((latest, entry: AddressStats) => Math.max(latest, entry.last), 0)
      : now;

  const table_source = layout.tab === "all" ? all_traffic : filtered_traffic;
  const table_rows = model.sorted(table_source, layout.sort);
  // Exports and counts say "matching" only for rows that match: the Filtered Traffic tab's.
  const exports = useCaptureExports(model, table_rows, any_filter_on && layout.tab === "filtered", setters);
  const edits = useMemo(() => row_edits(model, setters), [model, setters]);

  return {
    run: { adapters, selected, select_adapter, ...run },
    messages,
    filters,
    layout,
    lists: {
      unfiltered_ips,
      filtered_ips,
      all_traffic,
      filtered_traffic,
      table_rows,
      hidden,
      list_time,
      labels: model.labels,
      countries: model.countries.countries,
      details: model.details.details,
      dropped: model.traffic.dropped,
    },
    edits,
    exports,
  };
}

// What the IP list and the packet table change: a label (kept in IP Storage), a copied cell, a
// deleted address and a Hide ISP filter; each says how it went in the view's messages.
function row_edits(model: CaptureModel, { set_alert, set_status }: CaptureMessages) {
  return {
    save_label(address: string, text: string): void {
      const label = cut_text(text.trim(), LABEL_LIMIT);
      if (label === (model.labels.get(address) ?? "")) return;
      const labels = new Map(model.labels);
      if (label === "") labels.delete(address);
      else labels.set(address, label);
      model.set_labels(labels);
      set_address_label(address, label).then(
        () =>
          set_status(
            label === ""
              ? `Removed the label for ${address} from IP Storage.`
              : `Saved the label for ${address} in IP Storage.`,
          ),
        (failure: unknown) => set_alert(error_text(failure)),
      );
    },
    async copy_cell(text: string, what: string): Promise<void> {
      set_status((await copy_text(text)) ? `Copied ${what}.` : COPY_BLOCKED_TEXT);
    },
    delete_address(address: string) {
      model.delete_address(address);
    },
    hide_isp(isp: string) {
      hide_isp(isp).then(
        () =>
          set_status(
            `Added the filter “Hide ISP: ${isp}” and switched it on. Find it on the Filters page. The Filtered IPs tab no longer lists it.`,
          ),
        (failure: unknown) => set_alert(error_text(failure)),
      );
    },
  };
}

export type CaptureView = ReturnType<typeof useCaptureView>;
