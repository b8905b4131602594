// The "Columns" menu: one switch per packet-table column.
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { Button, Switch } from "../../components";
import { CAPTURE_COLUMNS, type ColumnId } from "./packetTableModel";

// Room kept between the panel and the window's edge.
const EDGE = 8;
const GAP = 8;

// Below the button when the panel fits there, else above it when it fits there, else on the
// roomier side with its own scrolling.
export function columns_panel_place(
  button: { top: number; bottom: number },
  panel_height: number,
  window_height: number,
): CSSProperties {
  const below = window_height - button.bottom - GAP - EDGE;
  const above = button.top - GAP - EDGE;
  if (panel_height <= below || below >= above) {
    return { top: `calc(100% + ${GAP}px)`, maxHeight: Math.max(0, below) };
  }
  return { bottom: `calc(100% + ${GAP}px)`, maxHeight: Math.max(0, above) };
}

export function ColumnsMenu({ visible, onToggle }: { visible: readonly ColumnId[]; onToggle: (id: ColumnId) => void }) {
  const [open, set_open] = useState(false);
  const [place, set_place] = useState<CSSProperties>({ visibility: "hidden" });
  const holder = useRef<HTMLDivElement>(null);
  const panel = useRef<HTMLDivElement>(null);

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

  // Placed from its full height, before it is painted.
  useLayoutEffect(() => {
    if (!open || !holder.current || !panel.current) return;
    const measure = () => {
      set_place(
        columns_panel_place(holder.current!.getBoundingClientRect(), panel.current!.scrollHeight, window.innerHeight),
      );
    };
    measure();
    window.addEventListener("resize", measure);
    return () => window.removeEventListener("resize", measure);
  }, [open]);

  return (
    <div ref={holder} className="relative">
      <Button
        variant="secondary"
        size="sm"
        aria-expanded={open}
        onClick={() => {
          set_place({ visibility: "hidden" });
          set_open((shown) => !shown);
        }}
      >
        Columns
      </Button>
      {open && (
        <div
          ref={panel}
          style={place}
          className="glass-strong absolute right-0 z-30 flex w-64 flex-col gap-2 overflow-y-auto rounded-md p-3"
        >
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
