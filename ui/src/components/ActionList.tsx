import type { ReactNode } from "react";

export type ActionListProps<Item> = {
  items: readonly Item[];
  // The line shown in place of the list while it has nothing in it.
  empty: string;
  // The item's row, an ActionRow with its key.
  row: (item: Item) => ReactNode;
};

// A list of things to act on, one ActionRow each, or a line saying that there are none.
export function ActionList<Item>({ items, empty, row }: ActionListProps<Item>) {
  if (items.length === 0) return <p className="text-sm text-muted">{empty}</p>;
  return <ul className="flex flex-col gap-2">{items.map((item) => row(item))}</ul>;
}
