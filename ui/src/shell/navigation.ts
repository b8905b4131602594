// The navigation bar's items, taken from the table of views.
import { VIEWS, type NavPlace, type ViewId } from "../model/views";

export interface NavItem {
  id: ViewId;
  label: string;
}

function items_in(place: NavPlace): NavItem[] {
  return VIEWS.filter((view) => view.place === place).map(({ id, label }) => ({ id, label }));
}

export const MAIN_ITEMS: readonly NavItem[] = items_in("main");
export const TRAILING_ITEMS: readonly NavItem[] = items_in("trailing");
export const ADMIN_ITEM: NavItem = items_in("admin")[0]!;
