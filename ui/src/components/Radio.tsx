import type { InputHTMLAttributes } from "react";
import { class_names } from "./classNames";

export type RadioProps = Omit<InputHTMLAttributes<HTMLInputElement>, "type">;

// One choice of a group, drawn like the kit's check box (the native radio button stays, unseen,
// for the keyboard and assistive technology).
export function Radio({ className, ...rest }: RadioProps) {
  return (
    <span className={class_names("tick tick-round", className)}>
      <input {...rest} type="radio" />
      <span className="tick-box" aria-hidden="true">
        <span className="tick-dot" />
      </span>
    </span>
  );
}
