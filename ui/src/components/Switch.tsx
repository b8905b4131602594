import { class_names } from "./classNames";
import { focus_ring_offset } from "./focusRing";

export type SwitchProps = {
  checked: boolean;
  label: string;
  disabled?: boolean;
  onChange: (checked: boolean) => void;
};

// Shows only what the owner passes in `checked`.
export function Switch({ checked, label, disabled = false, onChange }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      disabled={disabled}
      onClick={() => onChange(!checked)}
      className={class_names(
        "relative inline-flex h-6 w-11 shrink-0 items-center rounded-pill border transition duration-base ease-brand",
        "disabled:pointer-events-none disabled:opacity-50",
        focus_ring_offset,
        checked
          ? "border-transparent bg-(image:--gradient-accent) shadow-[0_0_16px_-2px_#d1495b99]"
          : "border-border-input bg-white/8",
      )}
    >
      <span
        aria-hidden="true"
        className={class_names(
          "absolute left-px size-5 rounded-full bg-text shadow-sm transition-transform duration-base ease-brand",
          checked && "translate-x-5",
        )}
      />
    </button>
  );
}
