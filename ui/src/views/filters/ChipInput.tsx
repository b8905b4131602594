import { useId, useState, type KeyboardEvent } from "react";
import { Button, plain_input_style } from "../../components";
import { split_box_entries } from "../../model/filterMatch";
import type { FilterBox } from "./filterBoxes";

export type ChipInputProps = {
  box: FilterBox;
  // The box text: its entries joined by ", ".
  value: string;
  onChange: (value: string) => void;
  // A problem of the box as a whole (an entry stored before it was checked), shown while the
  // input has no message of its own.
  problem?: string;
};

// Adds typed entries to a box as chips: the text is split at ",", each piece tidied and
// checked; one failing piece keeps the whole input with its message.
export function ChipInput({ box, value, onChange, problem }: ChipInputProps) {
  const input_id = useId();
  const note_id = `${input_id}-note`;
  const [text, set_text] = useState("");
  const [message, set_message] = useState<string | null>(null);
  const entries = split_box_entries(value);

  function add() {
    const pieces = split_box_entries(text);
    if (pieces.length === 0) return;
    const tidied: string[] = [];
    for (const piece of pieces) {
      const entry = box.tidy(piece);
      const failure = box.check(entry);
      if (failure !== null) {
        set_message(failure);
        return;
      }
      tidied.push(entry);
    }
    const next = [...entries];
    for (const entry of tidied) if (!next.includes(entry)) next.push(entry);
    onChange(next.join(", "));
    set_text("");
    set_message(null);
  }

  function on_key_down(event: KeyboardEvent<HTMLInputElement>) {
    if (event.key !== "Enter") return;
    event.preventDefault();
    add();
  }

  const note = message ?? problem ?? null;
  return (
    <div className="flex flex-col gap-1.5">
      <label htmlFor={input_id} className="text-sm font-medium text-text">
        {box.label}
      </label>
      <div className="flex gap-2">
        <input
          id={input_id}
          className={plain_input_style}
          placeholder={box.placeholder}
          value={text}
          autoComplete="off"
          spellCheck={false}
          aria-invalid={note !== null ? true : undefined}
          aria-describedby={note_id}
          onChange={(event) => set_text(event.target.value)}
          onKeyDown={on_key_down}
        />
        <Button
          type="button"
          variant="secondary"
          aria-label={`Add to ${box.label}`}
          disabled={text.trim() === ""}
          onClick={add}
          className="h-11"
        >
          Add
        </Button>
      </div>
      {entries.length > 0 && (
        <ul aria-label={`${box.label} in this filter`} className="flex flex-wrap gap-1.5">
          {entries.map((entry, index) => (
            <li
              key={`${index} ${entry}`}
              className="inline-flex items-center gap-1 rounded-pill border border-border bg-white/7 py-0.5 pr-1 pl-2.5 text-xs text-text"
            >
              <span className="font-mono">{entry}</span>
              <button
                type="button"
                aria-label={`Remove ${entry}`}
                className="grid size-5 place-items-center rounded-pill text-muted hover:bg-white/10 hover:text-text"
                onClick={() => onChange(entries.filter((kept) => kept !== entry).join(", "))}
              >
                ×
              </button>
            </li>
          ))}
        </ul>
      )}
      <p id={note_id} className={note !== null ? "text-xs text-danger" : "text-xs text-muted"}>
        {note ?? box.hint}
      </p>
    </div>
  );
}
