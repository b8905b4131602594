import { progress_percent } from "./devicesView";

export type ProgressBarProps = { value: number; maximum: number; label: string };

// A labelled bar with "<value> / <maximum>". A full bar keeps the accent: a finished scan is not
// a failure, and the danger colour would read as one.
export function ProgressBar({ value, maximum, label }: ProgressBarProps) {
  const percent = progress_percent(value, maximum);
  const full = value >= maximum;
  return (
    <div className="flex flex-col gap-1.5">
      <div className="flex items-center justify-between text-sm">
        <span className="text-text">{label}</span>
        <span className="text-muted tabular-nums">{`${value} / ${maximum}`}</span>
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
        <div className="h-full rounded-pill bg-(image:--gradient-accent)" style={{ width: `${percent}%` }} />
      </div>
    </div>
  );
}
