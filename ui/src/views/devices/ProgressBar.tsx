import { class_names } from "../../components/class_names";
import { progress_percent } from "./devicesView";

export type ProgressBarProps = { value: number; maximum: number; label: string };

// A labelled bar with "<value> / <maximum>"; full, it takes the danger tone.
export function ProgressBar({ value, maximum, label }: ProgressBarProps) {
  const percent = progress_percent(value, maximum);
  const full = value >= maximum;
  return (
    <div className="flex flex-col gap-1.5">
      <div className="flex items-center justify-between text-sm">
        <span className="text-text">{label}</span>
        <span className={class_names("tabular-nums", full ? "text-danger" : "text-muted")}>
          {`${value} / ${maximum}`}
        </span>
      </div>
      <div
        role="progressbar"
        aria-label={label}
        aria-valuemin={0}
        aria-valuemax={maximum}
        aria-valuenow={value}
        data-full={full ? "" : undefined}
        className="h-2 overflow-hidden rounded-pill bg-white/8"
      >
        <div
          className={class_names("h-full rounded-pill", full ? "bg-danger" : "bg-(image:--gradient-accent)")}
          style={{ width: `${percent}%` }}
        />
      </div>
    </div>
  );
}
