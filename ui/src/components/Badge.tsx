import type { ReactNode } from "react";

export type BadgeTone = "neutral" | "accent" | "danger-soft" | "success";

const tone_classes: Record<BadgeTone, string> = {
  neutral: "bg-white/7 border-border text-muted",
  accent: "bg-accent/20 border-accent/40 text-accent-soft",
  "danger-soft": "bg-danger-solid/30 border-danger/40 text-danger",
  success: "bg-success/15 border-success/35 text-success",
};

export type BadgeProps = {
  tone?: BadgeTone;
  children?: ReactNode;
};

export function Badge({ tone = "neutral", children }: BadgeProps) {
  return (
    <span
      className={`inline-flex items-center rounded-pill border px-2.5 py-0.5 text-xs font-medium whitespace-nowrap ${tone_classes[tone]}`}
    >
      {children}
    </span>
  );
}
