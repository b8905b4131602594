import type { ReactNode } from "react";

export type EmptyStateProps = {
  icon: ReactNode;
  title: string;
  body: string;
  action?: ReactNode;
};

export function EmptyState({ icon, title, body, action }: EmptyStateProps) {
  return (
    <div className="anim-fade flex flex-col items-center gap-4 rounded-lg border border-dashed border-border px-6 py-16 text-center">
      <div className="grid size-14 place-items-center rounded-full bg-white/8 text-accent-soft shadow-[0_0_28px_-6px_#d1495b99]">
        {icon}
      </div>
      <p className="text-lg font-semibold text-text">{title}</p>
      <p className="max-w-sm text-sm text-muted">{body}</p>
      {action}
    </div>
  );
}
