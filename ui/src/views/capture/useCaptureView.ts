// The Capture view's state and actions: adapters, start and stop with the poll loop, opening a
// file, look-ups, labels, the lists, sorting, columns and exports.
import { useEffect, useMemo, useState, useSyncExternalStore, type ChangeEvent } from "react";
import { download_file } from "../../components";
import { remote_address, type AddressStats } from "../../model/addressStats";
import { error_text } from "../../model/errorText";
import { filter_list, hide_isp, toggle_filter } from "../../model/filterList";
import { global_filters } from "../../model/globalFilters";
import { load_ip_storage, on_ip_storage_changed, set_address_label } from "../../model/ipStorage";
import { record_seen_devices } from "../../model/seenDevices";
import { cut_text } from "../../model/text";
import { useStore } from "../../model/useStore";
import type { PacketSummary } from "../../native/commands";
import { CaptureModel } from "./captureModel";
import { capture_commands, CapturePoller, type AdapterEntry } from "./capturePolling";
import {
  base64_to_bytes,
  bytes_to_base64,
  capture_rows_csv,
  capture_rows_json,
  capture_rows_text,
  capture_table_text,
  copy_text,
  COPY_BLOCKED_TEXT,
  exported_text,
  file_stamp,
  FILE_READ_LIMIT,
  grouped,
  opened_file_text,
  type ExportKind,
} from "./exports";
import {
  load_visible_columns,
  next_sort,
  store_visible_columns,
  toggled_columns,
  type ColumnId,
  type SortOrder,
} from "./packetTableModel";

export const LABEL_LIMIT = 500;
export const CLEARED_TABLE = "Cleared the traffic table. The IP list was kept.";
export const CLEARED_ALL = "Cleared the captured addresses and packets. Saved labels were kept.";

export type CaptureTab = "all" | "filtered";
export type CaptureMode = "ips" | "table";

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

export function useCaptureView() {
  const [model] = useState(() => new CaptureModel(capture_commands));
  const [subscribe] = useState(() => once_per_frame(model.subscribe));
  useSyncExternalStore(subscribe, model.get_version);

  const [adapters, set_adapters] = useState<AdapterEntry[]>([]);
  const [selected, set_selected] = useState<string | null>(null);
  const [running, set_running] = useState(false);
  const [busy, set_busy] = useState(false);
  const [alert, set_alert] = useState<string | null>(null);
  const [status, set_status] = useState<string | null>(null);
  const [packet_count, set_packet_count] = useState(0);
  const [file_name, set_file_name] = useState<string | null>(null);
  const [now, set_now] = useState(() => Date.now() / 1000);
  const [mode, set_mode] = useState<CaptureMode>("ips");
  const [tab, set_tab] = useState<CaptureTab>("filtered");
  const [sort, set_sort] = useState<SortOrder | null>(null);
  const [columns, set_columns] = useState<ColumnId[]>(() => load_visible_columns());
  // The last Clear's own text while its emptied table stays empty; a new capture or file ends it.
  const [cleared, set_cleared] = useState<string | null>(null);

  const [poller] = useState(
    () =>
      new CapturePoller(capture_commands, {
        rows: (batch) => {
          record_seen_devices(batch);
          model.receive(batch);
          set_packet_count((count) => count + batch.length);
        },
        ended: (error) => {
          set_running(false);
          if (error !== null) set_alert(error);
        },
      }),
  );

  const user_filters = useStore(filter_list);
  const { filters: globals } = useStore(global_filters);
  const filters = useMemo(
    () => (globals.length === 0 ? user_filters : [...user_filters, ...globals]),
    [user_filters, globals],
  );
  model.set_filters(filters);
  const any_filter_on = filters.some((filter) => filter.enabled);

  // Adapters and the last adapter, once; labels now and on every change of IP Storage.
  useEffect(() => {
    let live = true;
    Promise.all([capture_commands.adapters(), capture_commands.settings()]).then(
      ([list, settings]) => {
        if (!live) return;
        set_adapters(list);
        const last = list.find((adapter) => adapter.name === settings.lastAdapter);
        set_selected(last?.name ?? list[0]?.name ?? null);
      },
      (failure) => {
        if (live) set_alert(error_text(failure));
      },
    );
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
      // The view lives as long as the page; an unmount (or a development remount) only ends
      // the polling, and a poll in flight hands on nothing more.
      poller.dispose();
    };
  }, [model, poller]);

  // While a capture runs the background's drifting glows hold still: redrawing them under the
  // glass every frame costs more than the rows do, where the engine draws without a GPU.
  useEffect(() => {
    document.documentElement.classList.toggle("capturing", running);
  }, [running]);

  // The clock that judges online addresses, while no file is shown.
  useEffect(() => {
    if (file_name !== null) return;
    const timer = setInterval(() => set_now(Date.now() / 1000), 1000);
    return () => clearInterval(timer);
  }, [file_name]);

  const unfiltered_ips = model.unfiltered_ips();
  const filtered_ips = model.filtered_ips();
  const filtered_traffic = model.filtered_traffic();
  const all_traffic = model.traffic.rows;

  // Detail look-ups for the addresses of both IP lists, after every change of the view.
  useEffect(() => {
    model.details.evaluate(() => [...model.unfiltered_ips(), ...model.filtered_ips()].map((entry) => entry.address));
  });

  const hidden = useMemo(() => {
    const shown = new Set(filtered_ips.map((entry) => entry.address));
    return new Set(unfiltered_ips.filter((entry) => !shown.has(entry.address)).map((entry) => entry.address));
  }, [filtered_ips, unfiltered_ips]);

  const list_time =
    file_name !== null ? unfiltered_ips.reduce((latest, entry: AddressStats) => Math.max(latest, entry.last), 0) : now;

  const table_source = tab === "all" ? all_traffic : filtered_traffic;
  // Exports and counts say "matching" only for rows that match: the Filtered Traffic tab's.
  const exports_matching = any_filter_on && tab === "filtered";
  const table_rows = model.sorted(table_source, sort);

  async function start(): Promise<void> {
    if (selected === null) return;
    set_busy(true);
    set_alert(null);
    try {
      // The last capture's rows land in its own table, not in this one.
      await poller.settled();
      await capture_commands.start(selected);
      model.start_live(file_name !== null);
      set_cleared(null);
      set_packet_count(0);
      set_file_name(null);
      set_status(null);
      set_running(true);
      poller.start();
      const settings = await capture_commands.settings();
      await capture_commands.save_settings({ ...settings, lastAdapter: selected });
    } catch (failure) {
      set_alert(error_text(failure));
    } finally {
      set_busy(false);
    }
  }

  async function stop(): Promise<void> {
    set_busy(true);
    try {
      await poller.stop();
    } catch (failure) {
      set_alert(error_text(failure));
    } finally {
      set_running(false);
      set_busy(false);
    }
  }

  async function open_file(event: ChangeEvent<HTMLInputElement>): Promise<void> {
    const input = event.currentTarget;
    const file = input.files?.[0];
    if (!file) return;
    set_alert(null);
    try {
      const bytes = new Uint8Array(await file.slice(0, FILE_READ_LIMIT).arrayBuffer());
      const reply = await capture_commands.import_file(bytes_to_base64(bytes));
      model.open_file(reply.rows);
      set_cleared(null);
      set_packet_count(reply.rows.length);
      set_file_name(file.name);
      record_seen_devices(reply.rows);
      set_status(opened_file_text(file.name, reply, file.size));
    } catch (failure) {
      set_alert(error_text(failure));
    } finally {
      input.value = "";
    }
  }

  function save_label(address: string, text: string): void {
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
  }

  async function copy_cell(text: string, what: string): Promise<void> {
    set_status((await copy_text(text)) ? `Copied ${what}.` : COPY_BLOCKED_TEXT);
  }

  function downloaded(kind: ExportKind): void {
    set_status(exported_text(table_rows.length, kind));
  }

  const country_code = (row: PacketSummary) => model.countries.countries.get(remote_address(row))?.code ?? "";

  return {
    model,
    adapters,
    selected,
    running,
    busy,
    alert,
    status,
    packet_count,
    file_name,
    mode,
    tab,
    sort,
    columns,
    any_filter_on,
    exports_matching,
    cleared,
    user_filters,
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
    select_adapter: set_selected,
    toggle_filter,
    start,
    stop,
    open_file,
    set_mode,
    set_tab,
    sort_by: (column: ColumnId) => set_sort((current) => next_sort(current, column)),
    toggle_column(id: ColumnId) {
      const next = toggled_columns(columns, id);
      if (next === null) return;
      set_columns(next);
      store_visible_columns(next);
    },
    save_label,
    copy_cell,
    export_csv() {
      download_file(`capture-${file_stamp()}.csv`, capture_rows_csv(table_rows), "text/csv");
      downloaded("CSV");
    },
    export_json() {
      download_file(`capture-${file_stamp()}.json`, capture_rows_json(table_rows), "application/json");
      downloaded("JSON");
    },
    export_text() {
      download_file(`capture-${file_stamp()}.txt`, capture_rows_text(table_rows), "text/plain");
      downloaded("TXT");
    },
    async export_pcap() {
      set_alert(null);
      try {
        const data = await capture_commands.export_file(table_rows.map((row) => row.id));
        download_file(`capture-${file_stamp()}.pcap`, base64_to_bytes(data), "application/vnd.tcpdump.pcap");
        downloaded("PCAP");
      } catch (failure) {
        set_alert(error_text(failure));
      }
    },
    async copy_table() {
      const copied = await copy_text(capture_table_text(table_rows, country_code));
      set_status(copied ? `Copied ${grouped(table_rows.length)} rows.` : COPY_BLOCKED_TEXT);
    },
    clear_table() {
      model.clear_table();
      set_packet_count(0);
      set_status(CLEARED_TABLE);
      set_cleared(CLEARED_TABLE);
    },
    clear_all() {
      model.clear_all();
      set_packet_count(0);
      set_status(CLEARED_ALL);
      set_cleared(CLEARED_ALL);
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
