import { useEffect, useId, useState, type FormEvent } from "react";
import { Button, TextField } from "../../components";
import { IP_ADDRESS_LIMIT, IP_NOTE_LIMIT } from "../../model/ipStorage";

export type IpEntryFormProps = {
  address: string;
  note: string;
  onCancel: () => void;
  // Gets the typed texts as they stand; the owner trims and cuts them.
  onSave: (address: string, note: string) => void;
};

export function IpEntryForm({ address: first_address, note: first_note, onCancel, onSave }: IpEntryFormProps) {
  const [address, set_address] = useState(first_address);
  const [note, set_note] = useState(first_note);
  const [touched, set_touched] = useState(false);
  const address_id = useId();
  const label_id = useId();

  useEffect(() => {
    document.getElementById(address_id)?.focus();
  }, [address_id]);

  const blank = address.trim() === "";

  function submit(event: FormEvent) {
    event.preventDefault();
    set_touched(true);
    if (blank) return;
    onSave(address, note);
  }

  return (
    <form className="flex flex-col gap-4" onSubmit={submit} noValidate>
      <TextField
        id={address_id}
        label="Address"
        placeholder="e.g. 192.168.1.1 or router"
        maxLength={IP_ADDRESS_LIMIT}
        hint="Any text, not only an IP, up to 100 characters."
        error={touched && blank ? "Enter an address." : undefined}
        value={address}
        autoComplete="off"
        spellCheck={false}
        onChange={(event) => set_address(event.target.value)}
        onBlur={() => set_touched(true)}
      />
      <div className="flex flex-col gap-1.5">
        <label htmlFor={label_id} className="text-sm font-medium text-text">
          Label
        </label>
        <textarea
          id={label_id}
          rows={3}
          maxLength={IP_NOTE_LIMIT}
          placeholder="Add a label"
          value={note}
          onChange={(event) => set_note(event.target.value)}
          className="w-full rounded-md border border-border-input bg-black/25 px-3 py-2 text-sm text-text placeholder:text-muted"
        />
      </div>
      <div className="flex justify-end gap-2">
        <Button type="button" variant="ghost" onClick={onCancel}>
          Cancel
        </Button>
        <Button type="submit">Save</Button>
      </div>
    </form>
  );
}
