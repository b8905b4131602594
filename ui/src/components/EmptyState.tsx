import type { ReactNode } from "react";

export type EmptyStateProps = {
  icon: ReactNode;
  title: string;
  body: string;
  action?: ReactNode;
};

export function EmptyState({ icon, title, body, action }: EmptyStateProps) {
  return (
    // Compact in a short window, so an empty view fits without a scroll bar.
    <div className="anim-fade flex flex-col items-center gap-4 rounded-lg border border-dashed border-border px-6 py-12 text-center [@media(max-height:760px)]:gap-3 [@media(max-height:760px)]:py-6">
      <div className="grid size-14 shrink-0 place-items-center rounded-full bg-white/8 text-accent-soft shadow-[0_0_28px_-6px_#d1495b99]">
        {icon}
      </div>
      <p className="text-lg font-semibold text-text">{title}</p>
      <p className="max-w-sm text-sm text-muted">{body}</p>
      {action}
    </div>
  );
}
