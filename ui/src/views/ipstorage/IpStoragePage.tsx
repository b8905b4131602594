import { useEffect, useRef } from "react";
import {
  BookmarkIcon,
  Button,
  Card,
  Checkbox,
  Dialog,
  EditDeleteButtons,
  EmptyState,
  ErrorNotice,
  StatusToast,
  TableHead,
  TextField,
  ViewHeader,
} from "../../components";
import { NOT_SIGNED_IN_TEXT } from "../../account/session";
import { show_view } from "../../model/activeView";
import { IpEntryForm } from "./IpEntryForm";
import { added_date } from "./ipStorageView";
import { useIpStorageView, type EntryDeleter, type EntryEditor, type EntryTableState } from "./useIpStorageView";

const INTRO =
  "Your own saved addresses and labels. Jot down a router, a server, or any address you want to remember, with a label next to it. Not used by any capture filter. If you're signed in (Settings > Account), this list syncs with your account automatically, or press Sync to pull in a change made elsewhere right away.";

export function IpStoragePage() {
  const view = useIpStorageView();
  const { toolbar, messages, selected } = view;
  return (
    <div className="view-enter flex w-full flex-col gap-6">
      <ViewHeader title="IP Storage">{INTRO}</ViewHeader>
      <div className="flex flex-wrap items-end gap-3">
        <div className="min-w-[240px] flex-1">
          <TextField
            label="Search"
            hideLabel
            placeholder="Search by address or label"
            value={toolbar.search}
            onChange={(event) => toolbar.set_search(event.target.value)}
          />
        </div>
        <Button variant="secondary" loading={toolbar.syncing} onClick={toolbar.sync}>
          Sync
        </Button>
        <Button variant="secondary" disabled={!toolbar.can_export} onClick={toolbar.export_shown}>
          Export
        </Button>
        <Button onClick={toolbar.open_add}>Add address</Button>
      </div>
      {messages.alert !== null && (
        <div className="flex flex-col gap-3">
          <ErrorNotice text={messages.alert} />
          {messages.alert === NOT_SIGNED_IN_TEXT && (
            <div>
              <Button type="button" variant="secondary" size="sm" onClick={() => show_view("settings")}>
                Sign in in Settings
              </Button>
            </div>
          )}
        </div>
      )}
      <StatusToast text={messages.status} onDone={messages.clear_status} />
      {selected.count > 0 && (
        <div className="flex flex-wrap items-center gap-3 rounded-md border border-border px-4 py-2">
          <span className="text-sm text-text">{`${selected.count} selected`}</span>
          <Button size="sm" variant="ghost" onClick={selected.clear}>
            Clear
          </Button>
          <Button size="sm" variant="danger" onClick={selected.delete_all}>
            Delete selected
          </Button>
        </div>
      )}
      <Card>
        {!view.has_entries ? (
          <EmptyState
            icon={<BookmarkIcon size={24} />}
            title="No saved addresses yet."
            body="Press Add address to save your first one."
            action={<Button onClick={toolbar.open_add}>Add address</Button>}
          />
        ) : view.table.shown.length === 0 ? (
          <p className="px-2 py-8 text-center text-sm text-muted">{`No saved addresses match “${toolbar.search}”.`}</p>
        ) : (
          <EntryTable view={view.table} />
        )}
      </Card>
      <EditDialog editor={view.editor} />
      <DeleteDialog deleter={view.deleter} />
    </div>
  );
}

function EntryTable({ view }: { view: EntryTableState }) {
  const header_box = useRef<HTMLInputElement>(null);
  const { box_state } = view;
  useEffect(() => {
    if (header_box.current) header_box.current.indeterminate = box_state === "some";
  }, [box_state]);
  return (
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
                  onChange={view.toggle_all}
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
          {view.shown.map((entry) => (
            <tr key={entry.id} className="border-t border-border">
              <td className="px-3 py-2">
                <Checkbox
                  aria-label={`Select ${entry.address}`}
                  checked={view.selection.has(entry.id)}
                  onChange={() => view.toggle_one(entry.id)}
                />
              </td>
              <td className="min-w-[17ch] px-3 py-2 font-mono [overflow-wrap:anywhere]">{entry.address}</td>
              <td className="px-3 py-2 break-words">
                {entry.note ? entry.note : <em className="text-muted">No label</em>}
              </td>
              <td className="px-3 py-2 whitespace-nowrap">{added_date(entry)}</td>
              <td className="px-3 py-2">
                <div className="flex justify-end gap-2">
                  <EditDeleteButtons
                    name={entry.address}
                    onEdit={() => view.open_edit(entry)}
                    onDelete={() => view.ask_delete([entry])}
                  />
                </div>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

function EditDialog({ editor }: { editor: EntryEditor }) {
  const { editing } = editor;
  return (
    <Dialog open={editing !== null} title={editing?.isNew ? "Add address" : "Edit address"} onClose={editor.close}>
      {editing && (
        <IpEntryForm
          key={editing.entry.id}
          address={editing.entry.address}
          note={editing.entry.note ?? ""}
          onCancel={editor.close}
          onSave={editor.save}
        />
      )}
    </Dialog>
  );
}

function DeleteDialog({ deleter }: { deleter: EntryDeleter }) {
  const { deleting } = deleter;
  return (
    <Dialog
      open={deleting !== null}
      title={deleting !== null && deleting.length > 1 ? "Delete addresses" : "Delete address"}
      onClose={deleter.cancel}
    >
      {deleting && (
        <div className="flex flex-col gap-4">
          <p className="text-sm text-text">
            {deleting.length === 1
              ? `Delete ${deleting[0].address}? This cannot be undone.`
              : `Delete ${deleting.length} addresses? This cannot be undone.`}
          </p>
          <div className="flex justify-end gap-2">
            <Button variant="ghost" onClick={deleter.cancel}>
              Cancel
            </Button>
            <Button variant="danger" onClick={deleter.confirm}>
              Delete
            </Button>
          </div>
        </div>
      )}
    </Dialog>
  );
}
