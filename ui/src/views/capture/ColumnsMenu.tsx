// The "Columns" menu: one switch per packet-table column.
import { useEffect, useRef, useState } from "react";
import { Button, Switch } from "../../components";
import { CAPTURE_COLUMNS, type ColumnId } from "./packetTable";

export function ColumnsMenu({ visible, onToggle }: { visible: readonly ColumnId[]; onToggle: (id: ColumnId) => void }) {
  const [open, set_open] = useState(false);
  const holder = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const on_press = (event: MouseEvent) => {
      if (holder.current && !holder.current.contains(event.target as Node)) set_open(false);
    };
    const on_key = (event: KeyboardEvent) => {
      if (event.key === "Escape") set_open(false);
    };
    document.addEventListener("mousedown", on_press);
    document.addEventListener("keydown", on_key);
    return () => {
      document.removeEventListener("mousedown", on_press);
      document.removeEventListener("keydown", on_key);
    };
  }, [open]);

  return (
    <div ref={holder} className="relative">
      <Button variant="secondary" size="sm" aria-expanded={open} onClick={() => set_open((shown) => !shown)}>
        Columns
      </Button>
      {open && (
        <div className="glass absolute right-0 z-30 mt-2 flex w-64 flex-col gap-2 rounded-md border border-border p-3">
          <p className="text-sm font-medium text-text">Visible columns</p>
          {CAPTURE_COLUMNS.map((column) => (
            <div key={column.id} className="flex items-center justify-between gap-3 text-sm">
              <span>{column.label}</span>
              <Switch
                label={`Show ${column.label}`}
                checked={visible.includes(column.id)}
                onChange={() => onToggle(column.id)}
              />
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
