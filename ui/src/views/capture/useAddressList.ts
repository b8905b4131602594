// The IP list's own state: the search, the user's hidden addresses and ISP choice (not stored),
// the label being edited, the cell just copied, the context menu (closed by a click, a key, a
// scroll or a resize; placed inside the window before it is painted) and the likely host.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { is_online, new_likely_host_state, pick_likely_host, type AddressStats } from "../../model/addressStats";
import type { IpDetails } from "./lookups";

export const COPIED_BADGE_MS = 900;

// The rows shown, online ones first, each group in the order of `items`; and how many of all the
// items are online. One pass over the items: the list can hold tens of thousands of addresses.
export function shown_rows(
  items: readonly AddressStats[],
  options: {
    user_hidden: ReadonlySet<string>;
    only_isp: string | null;
    search: string;
    names: ReadonlyMap<string, string>;
    details: ReadonlyMap<string, IpDetails>;
    now: number;
  },
): { rows: AddressStats[]; online_count: number } {
  const needle = options.search.trim().toLowerCase();
  const online: AddressStats[] = [];
  const offline: AddressStats[] = [];
  let online_count = 0;
  for (const entry of items) {
    const is_on = is_online(entry, options.now);
    if (is_on) online_count += 1;
    if (options.user_hidden.has(entry.address)) continue;
    if (options.only_isp !== null && (options.details.get(entry.address)?.isp ?? "") !== options.only_isp) continue;
    if (needle !== "") {
      const label = (options.names.get(entry.address) ?? "").toLowerCase();
      if (!entry.address.toLowerCase().includes(needle) && !label.includes(needle)) continue;
    }
    (is_on ? online : offline).push(entry);
  }
  for (const entry of offline) online.push(entry);
  return { rows: online, online_count };
}

// Where a menu of the given size opens for a click at (x, y) in a window of the given size: with
// its corner at the pointer, turned to the left or upward where the window has no room on that
// side, and moved only as far as it must to stay inside the window.
export function menu_position(
  x: number,
  y: number,
  menu: { width: number; height: number },
  window_size: { width: number; height: number },
): { left: number; top: number } {
  const place = (at: number, size: number, room: number) => {
    if (at + size <= room) return at;
    if (at - size >= 0) return at - size;
    return Math.max(0, room - size);
  };
  return { left: place(x, menu.width, window_size.width), top: place(y, menu.height, window_size.height) };
}

export async function to_clipboard(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    // The menu's copies show nothing, also when the clipboard refuses.
  }
}

export function useAddressList({
  items,
  names,
  details,
  now,
}: {
  items: AddressStats[];
  names: ReadonlyMap<string, string>;
  details: ReadonlyMap<string, IpDetails>;
  now: number;
}) {
  const [search, set_search] = useState("");
  const [user_hidden, set_user_hidden] = useState<ReadonlySet<string>>(new Set());
  const [only_isp, set_only_isp] = useState<string | null>(null);
  const [editing, set_editing] = useState<string | null>(null);
  const [copied, set_copied] = useState<string | null>(null);
  const [menu, set_menu] = useState<{ address: string; x: number; y: number } | null>(null);
  const menu_box = useRef<HTMLDivElement>(null);
  const [likely] = useState(new_likely_host_state);

  const likely_host = useMemo(() => pick_likely_host(items, now, likely), [items, now, likely]);
  // Worked out again only when what it reads changes, not when the list scrolls or a menu opens.
  // The details map grows in place, so its size stands for its content where the ISP choice reads it.
  const details_seen = only_isp === null ? 0 : details.size;
  const { rows, online_count } = useMemo(
    () => shown_rows(items, { user_hidden, only_isp, search, names, details, now }),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `details_seen` stands for `details`
    [items, user_hidden, only_isp, search, names, details_seen, now],
  );

  useEffect(() => {
    if (copied === null) return;
    const timer = setTimeout(() => set_copied(null), COPIED_BADGE_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  useEffect(() => {
    if (menu === null) return;
    const close = () => set_menu(null);
    const on_key = (event: KeyboardEvent) => {
      if (event.key === "Escape") close();
    };
    window.addEventListener("click", close);
    window.addEventListener("resize", close);
    window.addEventListener("scroll", close, true);
    window.addEventListener("keydown", on_key);
    return () => {
      window.removeEventListener("click", close);
      window.removeEventListener("resize", close);
      window.removeEventListener("scroll", close, true);
      window.removeEventListener("keydown", on_key);
    };
  }, [menu]);

  // What a row calls, one object for the list's life, so a row is given the same handlers on
  // every draw.
  const [row_actions] = useState<RowActions>(() => ({
    edit: set_editing,
    copy_cell(key, text) {
      if (text === "") return;
      void to_clipboard(text);
      set_copied(key);
    },
    open_menu(event, address) {
      event.preventDefault();
      set_menu({ address, x: event.clientX, y: event.clientY });
    },
  }));

  // Placed once its size is known, before it is painted.
  useLayoutEffect(() => {
    const element = menu_box.current;
    if (menu === null || !element) return;
    const { width, height } = element.getBoundingClientRect();
    const { left, top } = menu_position(
      menu.x,
      menu.y,
      { width, height },
      { width: window.innerWidth, height: window.innerHeight },
    );
    element.style.left = `${left}px`;
    element.style.top = `${top}px`;
    element.style.visibility = "visible";
  }, [menu]);

  return {
    search: { text: search, set: set_search },
    narrowing: {
      only_isp,
      hide_count: user_hidden.size,
      show_only_isp: set_only_isp,
      hide(address: string) {
        set_user_hidden(new Set([...user_hidden, address]));
      },
      show_every_isp: () => set_only_isp(null),
      show_hidden: () => set_user_hidden(new Set()),
    },
    shown: { rows, online_count, likely_host },
    row: { editing, copied, actions: row_actions },
    // Where the menu opened and for which entry (null while it is closed), and its box.
    menu: {
      at: menu,
      entry: menu === null ? undefined : items.find((entry) => entry.address === menu.address),
      box: menu_box,
    },
  };
}

export type AddressListState = ReturnType<typeof useAddressList>;

// The handlers of the rows: edit a label (null ends the editing), copy a cell's text (its key
// marks the cell that shows it was copied), open the context menu of an address.
export interface RowActions {
  edit(address: string | null): void;
  copy_cell(key: string, text: string): void;
  open_menu(event: MouseEvent, address: string): void;
}
