import { useEffect, useMemo, useRef, useState } from "react";
import {
  BookmarkIcon,
  Button,
  Card,
  Checkbox,
  Dialog,
  download_file,
  EmptyState,
  ErrorNotice,
  StatusToast,
  TableHead,
  TextField,
} from "../../components";
import { NOT_SIGNED_IN_TEXT } from "../../account/session";
import { run_account_sync } from "../../sync/syncRunner";
import { show_view } from "../../model/activeView";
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
import { IpEntryForm } from "./IpEntryForm";
import {
  added_date,
  header_box_state,
  ip_storage_csv,
  ip_storage_file_name,
  pruned_selection,
  shown_entries,
  sync_text,
} from "./ipStorageView";

const INTRO =
  "Your own saved addresses and labels. Jot down a router, a server, or any address you want to remember, with a label next to it. Not used by any capture filter. If you're signed in (Settings > Account), this list syncs with your account automatically, or press Sync to pull in a change made elsewhere right away.";

const UNREADABLE_TEXT = "The saved list is not a list of addresses, so it shows as empty.";

type Editing = { entry: IpStorageEntry; isNew: boolean };

export function IpStoragePage() {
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
  const header_box = useRef<HTMLInputElement>(null);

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
  useEffect(() => {
    if (header_box.current) header_box.current.indeterminate = box_state === "some";
  }, [box_state]);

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

  const open_add = () =>
    set_editing({ entry: { id: new_entry_id(), address: "", note: "", createdAt: Date.now() }, isNew: true });
  const selected_entries = list.filter((entry) => selection.has(entry.id));

  return (
    <div className="view-enter flex w-full flex-col gap-6">
      <div className="flex flex-col gap-2">
        <h1>IP Storage</h1>
        <p className="text-muted">{INTRO}</p>
      </div>
      <div className="flex flex-wrap items-end gap-3">
        <div className="min-w-[240px] flex-1">
          <TextField
            label="Search"
            hideLabel
            placeholder="Search by address or label"
            value={search}
            onChange={(event) => set_search(event.target.value)}
          />
        </div>
        <Button variant="secondary" loading={syncing} onClick={() => void sync()}>
          Sync
        </Button>
        <Button variant="secondary" disabled={shown.length === 0} onClick={export_shown}>
          Export
        </Button>
        <Button onClick={open_add}>Add address</Button>
      </div>
      {alert !== null && (
        <div className="flex flex-col gap-3">
          <ErrorNotice text={alert} />
          {alert === NOT_SIGNED_IN_TEXT && (
            <div>
              <Button type="button" variant="secondary" size="sm" onClick={() => show_view("settings")}>
                Sign in in Settings
              </Button>
            </div>
          )}
        </div>
      )}
      <StatusToast text={status} onDone={() => set_status(null)} />
      {selection.size > 0 && (
        <div className="flex flex-wrap items-center gap-3 rounded-md border border-border px-4 py-2">
          <span className="text-sm text-text">{`${selection.size} selected`}</span>
          <Button size="sm" variant="ghost" onClick={() => set_selection(new Set())}>
            Clear
          </Button>
          <Button size="sm" variant="danger" onClick={() => set_deleting(selected_entries)}>
            Delete selected
          </Button>
        </div>
      )}
      <Card>
        {list.length === 0 ? (
          <EmptyState
            icon={<BookmarkIcon size={24} />}
            title="No saved addresses yet."
            body="Press Add address to save your first one."
            action={<Button onClick={open_add}>Add address</Button>}
          />
        ) : shown.length === 0 ? (
          <p className="px-2 py-8 text-center text-sm text-muted">{`No saved addresses match “${search}”.`}</p>
        ) : (
          <div className="overflow-x-auto">
            <table className="w-full text-left text-sm">
              <TableHead
                columns={[
                  {
                    label: "Select",
                    className: "w-10",
                    content: (
                      <Checkbox
                        ref={header_box}
                        aria-label="Select all addresses"
                        checked={box_state === "all"}
                        onChange={toggle_all}
                      />
                    ),
                  },
                  { label: "Address" },
                  { label: "Label" },
                  { label: "Added" },
                  { label: "Actions", hidden: true },
                ]}
              />
              <tbody>
                {shown.map((entry) => (
                  <tr key={entry.id} className="border-t border-border">
                    <td className="px-3 py-2">
                      <Checkbox
                        aria-label={`Select ${entry.address}`}
                        checked={selection.has(entry.id)}
                        onChange={() => toggle_one(entry.id)}
                      />
                    </td>
                    <td className="min-w-[17ch] px-3 py-2 font-mono [overflow-wrap:anywhere]">{entry.address}</td>
                    <td className="px-3 py-2 break-words">
                      {entry.note ? entry.note : <em className="text-muted">No label</em>}
                    </td>
                    <td className="px-3 py-2 whitespace-nowrap">{added_date(entry)}</td>
                    <td className="px-3 py-2">
                      <div className="flex justify-end gap-2">
                        <Button
                          size="sm"
                          variant="secondary"
                          aria-label={`Edit ${entry.address}`}
                          onClick={() => set_editing({ entry, isNew: false })}
                        >
                          Edit
                        </Button>
                        <Button
                          size="sm"
                          variant="ghost"
                          aria-label={`Delete ${entry.address}`}
                          onClick={() => set_deleting([entry])}
                        >
                          Delete
                        </Button>
                      </div>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        )}
      </Card>
      <Dialog
        open={editing !== null}
        title={editing?.isNew ? "Add address" : "Edit address"}
        onClose={() => set_editing(null)}
      >
        {editing && (
          <IpEntryForm
            key={editing.entry.id}
            address={editing.entry.address}
            note={editing.entry.note ?? ""}
            onCancel={() => set_editing(null)}
            onSave={save_form}
          />
        )}
      </Dialog>
      <Dialog
        open={deleting !== null}
        title={deleting !== null && deleting.length > 1 ? "Delete addresses" : "Delete address"}
        onClose={() => set_deleting(null)}
      >
        {deleting && (
          <div className="flex flex-col gap-4">
            <p className="text-sm text-text">
              {deleting.length === 1
                ? `Delete ${deleting[0].address}? This cannot be undone.`
                : `Delete ${deleting.length} addresses? This cannot be undone.`}
            </p>
            <div className="flex justify-end gap-2">
              <Button variant="ghost" onClick={() => set_deleting(null)}>
                Cancel
              </Button>
              <Button variant="danger" onClick={confirm_delete}>
                Delete
              </Button>
            </div>
          </div>
        )}
      </Dialog>
    </div>
  );
}
