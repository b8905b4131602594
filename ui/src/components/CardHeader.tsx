import type { ReactNode } from "react";

export type CardHeaderProps = {
  // The heading's id, which the card names in its aria-labelledby.
  id: string;
  title: string;
  // What the card is for, in a sentence or two under the title.
  children: ReactNode;
};

// A card's heading and the text under it, the first block of a card on the Settings and Admin pages.
export function CardHeader({ id, title, children }: CardHeaderProps) {
  return (
    <div className="flex flex-col gap-1">
      <h2 id={id} className="text-base font-semibold">
        {title}
      </h2>
      <p className="text-sm text-muted">{children}</p>
    </div>
  );
}
