import type { InputHTMLAttributes, Ref } from "react";
import { class_names } from "./classNames";

export type CheckboxProps = Omit<InputHTMLAttributes<HTMLInputElement>, "type"> & {
  /** The native check box, so the owner can set its mixed state (`indeterminate`). */
  ref?: Ref<HTMLInputElement>;
};

export function Checkbox({ className, ref, ...rest }: CheckboxProps) {
  return (
    <span className={class_names("tick", className)}>
      <input {...rest} ref={ref} type="checkbox" />
      <span className="tick-box" aria-hidden="true">
        <svg viewBox="0 0 16 16">
          <path className="tick-mark" d="M3.5 8.5l3 3 6-7" pathLength={16} />
          <path className="tick-dash" d="M4 8h8" pathLength={16} />
        </svg>
      </span>
    </span>
  );
}
