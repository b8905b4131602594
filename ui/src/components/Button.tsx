import type { ButtonHTMLAttributes } from "react";
import { class_names } from "./classNames";
import { focus_ring_offset } from "./focusRing";

export type ButtonVariant = "primary" | "secondary" | "ghost" | "danger";
export type ButtonSize = "sm" | "md" | "lg";

const variant_classes: Record<ButtonVariant, string> = {
  primary:
    "bg-(image:--gradient-accent) text-on-accent shadow-[0_6px_18px_-6px_#c43e5299] hover:shadow-[0_12px_28px_-6px_#c43e52bf] hover:-translate-y-0.5",
  secondary: "border border-border-input bg-white/6 text-text hover:bg-white/12 hover:-translate-y-0.5",
  ghost: "text-text hover:bg-white/10",
  danger:
    "bg-(image:--gradient-danger) text-on-accent shadow-[0_6px_18px_-6px_#5c0f1acc] hover:shadow-[0_12px_28px_-6px_#5c0f1ae6] hover:-translate-y-0.5",
};

const size_classes: Record<ButtonSize, string> = {
  sm: "h-8 px-3.5 text-xs",
  md: "h-10 px-5 text-sm",
  lg: "h-12 px-6 text-base",
};

export type ButtonProps = ButtonHTMLAttributes<HTMLButtonElement> & {
  variant?: ButtonVariant;
  size?: ButtonSize;
  loading?: boolean;
};

export function Spinner() {
  return (
    <span
      aria-hidden="true"
      data-spinner=""
      className="inline-block size-3.5 shrink-0 animate-spin rounded-full border-2 border-current border-t-transparent"
    />
  );
}

export function Button({
  variant = "primary",
  size = "md",
  loading = false,
  disabled = false,
  className,
  children,
  ...rest
}: ButtonProps) {
  return (
    <button
      {...rest}
      disabled={disabled || loading}
      aria-busy={loading ? true : undefined}
      className={class_names(
        "inline-flex items-center justify-center gap-2 rounded-pill font-semibold whitespace-nowrap select-none",
        "transition duration-base ease-brand active:scale-[0.97]",
        "disabled:pointer-events-none disabled:opacity-40",
        focus_ring_offset,
        variant_classes[variant],
        size_classes[size],
        className,
      )}
    >
      {loading && <Spinner />}
      <span>{children}</span>
    </button>
  );
}
