// The IP Storage view's state for one visit: the stored list as it changes, the search, the
// selection, the add/edit and delete dialogs, Sync and Export, with their messages.
import { useEffect, useMemo, useRef, useState } from "react";
import { download_file } from "../../components";
import { run_account_sync } from "../../sync/syncRunner";
import { error_text } from "../../model/errorText";
import {
  IP_ADDRESS_LIMIT,
  IP_NOTE_LIMIT,
  is_ip_storage_list,
  new_entry_id,
  on_ip_storage_changed,
  save_ip_storage,
  type IpStorageEntry,
} from "../../model/ipStorage";
import { cut_text } from "../../model/text";
import { page_commands } from "../../native/commands";
import { STORE_IP_STORAGE } from "../../native/names";
import {
  header_box_state,
  ip_storage_csv,
  ip_storage_file_name,
  pruned_selection,
  shown_entries,
  sync_text,
} from "./ipStorageView";

const UNREADABLE_TEXT = "The saved list is not a list of addresses, so it shows as empty.";

export type Editing = { entry: IpStorageEntry; isNew: boolean };

export function useIpStorageView() {
  const [list, set_list] = useState<IpStorageEntry[]>([]);
  const [search, set_search] = useState("");
  const [alert, set_alert] = useState<string | null>(null);
  const [status, set_status] = useState<string | null>(null);
  const [selection, set_selection] = useState<ReadonlySet<string>>(new Set());
  const [editing, set_editing] = useState<Editing | null>(null);
  const [deleting, set_deleting] = useState<IpStorageEntry[] | null>(null);
  const [syncing, set_syncing] = useState(false);
  // The list as last shown, for the save that follows a change.
  const list_ref = useRef(list);

  function show_list(next: IpStorageEntry[]) {
    list_ref.current = next;
    set_list(next);
    set_selection((current) => pruned_selection(current, next));
  }

  useEffect(() => {
    let live = true;
    const load = () => {
      page_commands.getStore(STORE_IP_STORAGE).then(
        (stored) => {
          if (!live) return;
          // A stored value that is not a list of entries reads as an empty list, as everywhere
          // else: keeping the old list would let the next edit save it back over the store.
          if (is_ip_storage_list(stored)) {
            show_list(stored);
            set_alert((current) => (current === UNREADABLE_TEXT ? null : current));
          } else {
            show_list([]);
            if (stored !== null && stored !== undefined) set_alert(UNREADABLE_TEXT);
          }
        },
        (failure) => {
          if (live) set_alert(error_text(failure));
        },
      );
    };
    load();
    const stop = on_ip_storage_changed(load);
    return () => {
      live = false;
      stop();
    };
  }, []);

  function change_list(next: IpStorageEntry[]) {
    const previous = list_ref.current;
    show_list(next);
    save_ip_storage(next, previous).catch((failure) => set_alert(error_text(failure)));
  }

  const shown = useMemo(() => shown_entries(list, search), [list, search]);
  const box_state = header_box_state(shown, selection);

  function save_form(address_text: string, note_text: string) {
    if (!editing) return;
    const address = cut_text(address_text.trim(), IP_ADDRESS_LIMIT);
    if (address === "") return;
    const entry: IpStorageEntry = { ...editing.entry, address, note: cut_text(note_text.trim(), IP_NOTE_LIMIT) };
    const current = list_ref.current;
    const next = current.some((kept) => kept.id === entry.id)
      ? current.map((kept) => (kept.id === entry.id ? entry : kept))
      : [...current, entry];
    set_editing(null);
    change_list(next);
  }

  function confirm_delete() {
    if (!deleting) return;
    const ids = new Set(deleting.map((entry) => entry.id));
    set_deleting(null);
    set_selection((current) => new Set([...current].filter((id) => !ids.has(id))));
    change_list(list_ref.current.filter((entry) => !ids.has(entry.id)));
  }

  async function sync() {
    set_syncing(true);
    set_alert(null);
    set_status(null);
    try {
      set_status(sync_text(await run_account_sync()));
    } catch (failure) {
      set_alert(error_text(failure));
    } finally {
      set_syncing(false);
    }
  }

  function export_shown() {
    download_file(ip_storage_file_name(new Date()), ip_storage_csv(shown), "text/csv");
  }

  function toggle_all() {
    set_selection((current) => {
      const next = new Set(current);
      if (box_state === "all") for (const entry of shown) next.delete(entry.id);
      else for (const entry of shown) next.add(entry.id);
      return next;
    });
  }

  function toggle_one(id: string) {
    set_selection((current) => {
      const next = new Set(current);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  }

  // What each part of the page needs: the bar above the list, the messages, the selection's
  // bar, the table, and the two dialogs.
  return {
    has_entries: list.length > 0,
    toolbar: {
      search,
      set_search,
      syncing,
      sync: () => void sync(),
      can_export: shown.length > 0,
      export_shown,
      open_add: () =>
        set_editing({ entry: { id: new_entry_id(), address: "", note: "", createdAt: Date.now() }, isNew: true }),
    },
    messages: { alert, status, clear_status: () => set_status(null) },
    selected: {
      count: selection.size,
      clear: () => set_selection(new Set<string>()),
      delete_all: () => set_deleting(list.filter((entry) => selection.has(entry.id))),
    },
    table: {
      shown,
      selection,
      box_state,
      toggle_all,
      toggle_one,
      open_edit: (entry: IpStorageEntry) => set_editing({ entry, isNew: false }),
      ask_delete: (entries: IpStorageEntry[]) => set_deleting(entries),
    },
    editor: { editing, close: () => set_editing(null), save: save_form },
    deleter: { deleting, cancel: () => set_deleting(null), confirm: confirm_delete },
  };
}

export type IpStorageView = ReturnType<typeof useIpStorageView>;
export type EntryTableState = IpStorageView["table"];
export type EntryEditor = IpStorageView["editor"];
export type EntryDeleter = IpStorageView["deleter"];
