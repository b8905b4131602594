// The user's filter list, shared by every view, with its serial save chain: the one road by
// which the page saves its own filter changes.
import { page_commands } from "../native/commands";
import type { JsonValue } from "../native/invoke";
import { show_view } from "./activeView";
import { blank_filter, FILTER_NAME_LIMIT, new_filter_id, normalise_filter_list, type Filter } from "./filters";
import { create_store } from "./store";
import { cut_text } from "./text";

const list_store = create_store<Filter[]>([]);

// Read-only access for views; changes go through replace_filters.
export const filter_list = { get: list_store.get, subscribe: list_store.subscribe };

// The last save in the chain; it never fails, so a failed save does not hold up later ones.
let save_chain: Promise<void> = Promise.resolve();
// Counts the lists handed to replace_filters, so a load that began before a change cannot
// put an older list over it.
let changes = 0;

// Makes `list` the user's list at once and saves it after every save queued before it.
// Fails with the save's error text; the previous list comes back only if no newer list
// took its place meanwhile. `stored` is what goes to "filters.json" when it is not `list`
// itself: a list that came from the account is stored exactly as it came.
export async function replace_filters(list: Filter[], stored: readonly unknown[] = list): Promise<void> {
  const previous = list_store.get();
  changes += 1;
  list_store.set(list);
  const save = save_chain.then(() => page_commands.saveFilters(stored as unknown[]));
  save_chain = save.then(
    () => undefined,
    () => undefined,
  );
  try {
    await save;
  } catch (error) {
    if (list_store.get() === list) list_store.set(previous);
    throw error;
  }
}

// Reads "filters.json" once every save handed to the chain before has ended, together with
// a mark of the list's changes at that moment for `replace_filters_since`.
export async function read_settled_filters(): Promise<{ stored: JsonValue; mark: number }> {
  for (;;) {
    const chain = save_chain;
    await chain;
    if (chain !== save_chain) continue;
    const mark = changes;
    const stored = await page_commands.getFilters();
    return { stored, mark };
  }
}

// Stores a list read elsewhere (the account, a backup file) through the chain, unless the
// list changed after `mark` was taken; then nothing is stored and the answer is false, so a
// change the user made meanwhile is never overwritten.
export async function replace_filters_since(mark: number, stored: readonly unknown[]): Promise<boolean> {
  if (changes !== mark) return false;
  await replace_filters(normalise_filter_list(stored), stored);
  return true;
}

// Reads "filters.json" into the list (at start and on "filters-synced"); failures leave the
// list as it was.
export async function load_filter_list(): Promise<void> {
  const changes_at_start = changes;
  try {
    const stored = await page_commands.getFilters();
    if (changes === changes_at_start) list_store.set(normalise_filter_list(stored));
  } catch {
    // A missing or damaged file leaves the list as it is; the next save writes a new file.
  }
}

export function toggle_filter(id: string): void {
  const list = list_store.get().map((filter) => (filter.id === id ? { ...filter, enabled: !filter.enabled } : filter));
  replace_filters(list).catch(() => undefined);
}

// Switches on the Hide filter of one network operator, making it when there is none.
export function hide_isp(isp: string): Promise<void> {
  const name = cut_text(`Hide ISP: ${isp}`, FILTER_NAME_LIMIT);
  const list = list_store.get();
  const existing = list.find((filter) => filter.name === name);
  if (existing) {
    return replace_filters(list.map((filter) => (filter === existing ? { ...filter, enabled: true } : filter)));
  }
  const added: Filter = {
    ...blank_filter(new_filter_id()),
    name,
    mode: "hide",
    isps: cut_text(isp.split(",")[0].trim(), 120),
    enabled: true,
  };
  return replace_filters([...list, added]);
}

// Makes "Watching <ip>" the only enabled filter of the user, then shows the Capture view.
export async function watch_address(ip: string): Promise<void> {
  const name = `Watching ${ip}`;
  let list = list_store.get();
  let watch = list.find((filter) => filter.name === name);
  if (!watch) {
    watch = { ...blank_filter(new_filter_id()), name, address: ip };
    list = [...list, watch];
  }
  const watched = list.map((filter) =>
    filter.enabled === (filter === watch) ? filter : { ...filter, enabled: filter === watch },
  );
  try {
    await replace_filters(watched);
    show_view("capture");
  } catch {
    // The chain has already put the list back; the view stays.
  }
}
