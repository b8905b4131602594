import type { ReactNode } from "react";

export type ActionRowProps = {
  // What the row is about; a long text wraps instead of pushing the actions out.
  text: ReactNode;
  // The row's buttons or switches, kept together on the right.
  children: ReactNode;
};

// One line of a list of things to act on: its text on the left, its actions on the right.
export function ActionRow({ text, children }: ActionRowProps) {
  return (
    <li className="flex items-center justify-between gap-3 text-sm">
      <span className="min-w-0 break-words">{text}</span>
      {children}
    </li>
  );
}
