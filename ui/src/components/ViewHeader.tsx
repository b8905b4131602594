import type { ReactNode } from "react";

export type ViewHeaderProps = {
  title: string;
  // What the view is for, in a sentence or two under the title.
  children: ReactNode;
};

// A view's heading and its introduction, the first block of the view.
export function ViewHeader({ title, children }: ViewHeaderProps) {
  return (
    <div className="flex flex-col gap-2">
      <h1>{title}</h1>
      <p className="text-muted">{children}</p>
    </div>
  );
}
