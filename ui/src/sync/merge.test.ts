import { describe, expect, it } from "vitest";
import { lay_over } from "./ipStorageStep";
import { merge_synced_entries, tombstone_map, type LocalEntry, type RemoteEntry } from "./merge";

const local = (address: string, note: string, time: number): LocalEntry => ({
  address,
  createdAt: 1,
  id: `id-${address}`,
  note,
  updatedAt: time,
});
const remote = (address: string, label: string, updated_at: number, deleted = false): RemoteEntry => ({
  address,
  label,
  updatedAt: updated_at,
  deleted,
});
const ids = () => "new-id";

type Case = [
  string,
  LocalEntry | null,
  RemoteEntry | null,
  number | null,
  { entry: LocalEntry | null; push: boolean; remove: boolean; changed: boolean },
];

// Every row of the merge table, with the ties at the same millisecond.
const cases: Case[] = [
  [
    "alive both, same label",
    local("a", "x", 10),
    remote("a", "x", 20),
    null,
    { entry: local("a", "x", 10), push: false, remove: false, changed: false },
  ],
  [
    "alive both, remote newer",
    local("a", "x", 10),
    remote("a", "y", 20),
    null,
    { entry: local("a", "y", 20), push: false, remove: false, changed: true },
  ],
  [
    "alive both, local newer",
    local("a", "x", 30),
    remote("a", "y", 20),
    null,
    { entry: local("a", "x", 30), push: true, remove: false, changed: false },
  ],
  [
    "alive both, tie keeps the local label",
    local("a", "x", 20),
    remote("a", "y", 20),
    null,
    { entry: local("a", "x", 20), push: true, remove: false, changed: false },
  ],
  [
    "local alive, remote absent",
    local("a", "x", 10),
    null,
    null,
    { entry: local("a", "x", 10), push: true, remove: false, changed: false },
  ],
  [
    "local alive, remote deleted before it",
    local("a", "x", 30),
    remote("a", "y", 20, true),
    null,
    { entry: local("a", "x", 30), push: true, remove: false, changed: false },
  ],
  [
    "local alive, remote killed by an older-than-local tombstone",
    local("a", "x", 30),
    remote("a", "y", 10),
    20,
    { entry: local("a", "x", 30), push: true, remove: false, changed: false },
  ],
  [
    "local absent, remote alive",
    null,
    remote("a", "y", 20),
    null,
    {
      entry: { address: "a", createdAt: 20, id: "new-id", note: "y", updatedAt: 20 },
      push: false,
      remove: false,
      changed: true,
    },
  ],
  [
    "local dead by a tombstone, remote newer",
    local("a", "x", 10),
    remote("a", "y", 30),
    20,
    {
      entry: { address: "a", createdAt: 30, id: "new-id", note: "y", updatedAt: 30 },
      push: false,
      remove: false,
      changed: true,
    },
  ],
  [
    "local absent, remote killed by a tombstone",
    null,
    remote("a", "y", 20),
    30,
    { entry: null, push: false, remove: true, changed: false },
  ],
  [
    "tombstone at the row's millisecond wins",
    null,
    remote("a", "y", 20),
    20,
    { entry: null, push: false, remove: true, changed: false },
  ],
  [
    "local dead, remote killed by the tombstone",
    local("a", "x", 10),
    remote("a", "y", 15),
    20,
    { entry: null, push: false, remove: true, changed: true },
  ],
  [
    "remote deletion at the entry's millisecond wins",
    local("a", "x", 20),
    remote("a", "x", 20, true),
    null,
    { entry: null, push: false, remove: false, changed: true },
  ],
  [
    "local dead, remote absent",
    local("a", "x", 10),
    null,
    20,
    { entry: null, push: false, remove: false, changed: true },
  ],
  ["nothing but a tombstone", null, null, 20, { entry: null, push: false, remove: false, changed: false }],
  [
    "remote deleted only",
    null,
    remote("a", "y", 20, true),
    null,
    { entry: null, push: false, remove: false, changed: false },
  ],
];

describe("merge_synced_entries", () => {
  it.each(cases)("%s", (_name, l, r, t, expected) => {
    const outcome = merge_synced_entries(l ? [l] : [], new Map(t === null ? [] : [["a", t]]), r ? [r] : [], ids);
    expect(outcome.entries).toEqual(expected.entry ? [expected.entry] : []);
    expect(outcome.push).toEqual(expected.push ? [{ address: "a", label: l!.note }] : []);
    expect(outcome.remove).toEqual(expected.remove ? ["a"] : []);
    expect(outcome.changedLocal).toBe(expected.changed);
  });

  it("visits local keys in local order, then remote-only keys; a key given twice keeps the later element at the first place", () => {
    const outcome = merge_synced_entries(
      [local("b", "1", 5), local("a", "2", 5), local("b", "3", 5)],
      new Map(),
      [remote("c", "4", 9), remote("a", "2", 9)],
      ids,
    );
    expect(outcome.entries.map((entry) => [entry.address, entry.note])).toEqual([
      ["b", "3"],
      ["a", "2"],
      ["c", "4"],
    ]);
    expect(outcome.push).toEqual([{ address: "b", label: "3" }]);
  });

  it("an entry without updatedAt is timed by createdAt", () => {
    const entry: LocalEntry = { address: "a", createdAt: 50, id: "x", note: "x" };
    expect(merge_synced_entries([entry], new Map(), [remote("a", "y", 40)], ids).push).toEqual([
      { address: "a", label: "x" },
    ]);
  });

  it("tombstones read only numeric times, never through the prototype", () => {
    const map = tombstone_map(JSON.parse('{"__proto__": 5, "a": "x", "b": 7}'));
    expect([...map]).toEqual([
      ["__proto__", 5],
      ["b", 7],
    ]);
    expect(tombstone_map([1]).size).toBe(0);
  });
});

describe("lay_over", () => {
  const before = [local("a", "1", 1), local("b", "2", 1)];
  const merged = [local("a", "1", 1), local("b", "two", 5), local("c", "3", 5)];

  it("an unchanged list takes the merged one whole", () => {
    expect(lay_over(before, merged, [...before])).toEqual(merged);
  });

  it("keeps what the user changed meanwhile and takes the rest of the merge", () => {
    const current = [local("b", "2", 1), local("d", "4", 9)];
    expect(lay_over(before, merged, current)).toEqual([local("b", "two", 5), local("d", "4", 9), local("c", "3", 5)]);
    const edited = [local("a", "1", 1), local("b", "mine", 9)];
    expect(lay_over(before, merged, edited)).toEqual([local("a", "1", 1), local("b", "mine", 9), local("c", "3", 5)]);
  });
});
