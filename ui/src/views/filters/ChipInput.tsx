import { useId, useState, type KeyboardEvent } from "react";
import { Button, plain_input_style } from "../../components";
import { split_box_entries } from "../../model/filterEntries";
import { add_box_entries, type FilterBox } from "./filterBoxes";

export type ChipInputProps = {
  box: FilterBox;
  // The box text: its entries joined by ", ".
  value: string;
  onChange: (value: string) => void;
  // What is typed in the input and not yet added; the wizard keeps it, so that leaving the step
  // adds it too.
  text: string;
  onTextChange: (text: string) => void;
  // A problem of the box as a whole (an entry stored before it was checked, or typed text that
  // could not be added when the step was left), shown while the input has no message of its own.
  problem?: string;
};

// Adds typed entries to a box as chips: the text is split at ",", each piece tidied and
// checked; one failing piece keeps the whole input with its message.
export function ChipInput({ box, value, onChange, text, onTextChange, problem }: ChipInputProps) {
  const input_id = useId();
  const note_id = `${input_id}-note`;
  const [message, set_message] = useState<string | null>(null);
  const entries = split_box_entries(value);

  function add() {
    if (split_box_entries(text).length === 0) return;
    const added = add_box_entries(box, value, text);
    if ("problem" in added) {
      set_message(added.problem);
      return;
    }
    onChange(added.value);
    onTextChange("");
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
          onChange={(event) => onTextChange(event.target.value)}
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
