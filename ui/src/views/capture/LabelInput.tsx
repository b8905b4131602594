// The label editor of the IP list and the packet table.
import { useRef, useState } from "react";

// The label editor: Enter or leaving saves, Escape gives the old text back.
export function LabelInput({ initial, onDone }: { initial: string; onDone: (text: string | null) => void }) {
  const [text, set_text] = useState(initial);
  const done = useRef(false);
  const finish = (value: string | null) => {
    if (done.current) return;
    done.current = true;
    onDone(value);
  };
  return (
    <input
      // The editor opens on the user's click and takes the focus at once.
      // eslint-disable-next-line jsx-a11y/no-autofocus
      autoFocus
      aria-label="Label"
      className="h-6 w-full rounded border border-border-input bg-black/25 px-2 text-sm"
      maxLength={500}
      placeholder="Type a label"
      value={text}
      onFocus={(event) => event.currentTarget.select()}
      onChange={(event) => set_text(event.target.value)}
      onBlur={() => finish(text)}
      onKeyDown={(event) => {
        if (event.key === "Enter") finish(text);
        if (event.key === "Escape") finish(null);
      }}
    />
  );
}
