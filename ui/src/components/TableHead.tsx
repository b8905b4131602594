import type { ReactNode } from "react";
import { class_names } from "./classNames";

export type TableColumn = {
  // The heading text; read out only where `hidden` (a column of buttons, say).
  label: string;
  hidden?: boolean;
  align?: "left" | "right";
  className?: string;
  // Drawn in place of the text (a select-all check box, say).
  content?: ReactNode;
};

// The header row of the views' plain tables (Devices, IP Storage).
export function TableHead({ columns }: { columns: readonly TableColumn[] }) {
  return (
    <thead>
      <tr className="text-muted">
        {columns.map((column) => (
          <th
            key={column.label}
            className={class_names(
              "px-3 py-2",
              column.content === undefined && "font-medium",
              column.align === "right" && "text-right",
              column.className,
            )}
          >
            {column.content ?? (column.hidden ? <span className="sr-only">{column.label}</span> : column.label)}
          </th>
        ))}
      </tr>
    </thead>
  );
}
