import { describe, expect, test } from "vitest";
import { read_tombstones, with_tombstone } from "./tunnelTombstones";

describe("tunnel tombstones", () => {
  test.each(["__proto__", "constructor", "toString", "hasOwnProperty", "home"])(
    "a tunnel named %s gets its own tombstone",
    (name) => {
      const tombstones = with_tombstone({ work: 6 }, name, 1_700_000_000_000);
      expect(Object.prototype.hasOwnProperty.call(tombstones, name)).toBe(true);
      expect(JSON.parse(JSON.stringify(tombstones))).toEqual(JSON.parse(`{"work":6,"${name}":1700000000000}`));
      expect(Object.getPrototypeOf(tombstones)).toBeNull();
    },
  );

  test("a stored __proto__ tombstone is read as a tombstone, never as a prototype", () => {
    const stored = JSON.parse('{"__proto__": 5, "work": 6}');
    const tombstones = read_tombstones(stored);
    expect(Object.keys(tombstones)).toEqual(["__proto__", "work"]);
    expect(JSON.stringify(with_tombstone(stored, "__proto__", 7))).toBe('{"__proto__":7,"work":6}');
  });

  test.each([
    ["a list", ["x"]],
    ["null", null],
    ["a text", "x"],
    ["a number", 3],
  ])("a stored value that is %s starts a fresh map", (_label, stored) => {
    expect(JSON.stringify(with_tombstone(stored, "home", 1))).toBe('{"home":1}');
  });
});
