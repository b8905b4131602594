import { useId, type InputHTMLAttributes } from "react";
import { class_names } from "./classNames";

export type TextFieldProps = InputHTMLAttributes<HTMLInputElement> & {
  label: string;
  hideLabel?: boolean;
  hint?: string;
  error?: string;
};

export function TextField({ label, hideLabel = false, hint, error, id, className, ...rest }: TextFieldProps) {
  const own_id = useId();
  const input_id = id ?? own_id;
  const hint_id = `${input_id}-hint`;
  const error_id = `${input_id}-error`;
  const shown_line = error ? error_id : hint ? hint_id : undefined;
  return (
    <div className="flex flex-col gap-1.5">
      <label htmlFor={input_id} className={hideLabel ? "sr-only" : "text-sm font-medium text-text"}>
        {label}
      </label>
      <input
        {...rest}
        id={input_id}
        aria-invalid={error ? true : undefined}
        aria-describedby={shown_line}
        className={class_names(
          "h-10 w-full rounded-pill border bg-white/5 px-4 text-sm text-text placeholder:text-muted",
          "transition-colors duration-base ease-brand hover:bg-white/8 focus-visible:bg-white/8",
          "disabled:pointer-events-none disabled:opacity-50",
          error ? "border-danger" : "border-border-input",
          className,
        )}
      />
      {error ? (
        <p id={error_id} className="text-xs text-danger">
          {error}
        </p>
      ) : (
        hint && (
          <p id={hint_id} className="text-xs text-muted">
            {hint}
          </p>
        )
      )}
    </div>
  );
}
