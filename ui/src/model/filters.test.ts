import { describe, expect, it } from "vitest";
import { blank_filter, new_filter_id, normalise_filter, normalise_filter_list } from "./filters";

const ID_FORM = /^f-[0-9a-z]+-[0-9a-z]{5}$/;

describe("new_filter_id", () => {
  it("is f-, the time in base 36, - and exactly 5 base-36 characters", () => {
    for (let i = 0; i < 200; i += 1) expect(new_filter_id()).toMatch(ID_FORM);
    const time = Number.parseInt(new_filter_id().split("-")[1], 36);
    expect(Math.abs(time - Date.now())).toBeLessThan(5000);
  });
});

describe("blank_filter", () => {
  it("is switched off, shows, matches any protocol and side, and has empty boxes, in record order", () => {
    expect(Object.entries(blank_filter("f-1"))).toEqual([
      ["id", "f-1"],
      ["name", ""],
      ["enabled", false],
      ["mode", "show"],
      ["protocol", "any"],
      ["direction", "any"],
      ["port", ""],
      ["address", ""],
      ["countries", ""],
      ["isps", ""],
      ["minBytes", ""],
      ["maxBytes", ""],
      ["hex", ""],
    ]);
  });
});

describe("normalise_filter", () => {
  const full = {
    id: "f-a",
    name: "Web",
    enabled: true,
    mode: "hide",
    protocol: "TCP",
    direction: "to",
    port: "443",
    address: "10.0.",
    countries: "US",
    isps: "Example",
    minBytes: "10",
    maxBytes: "1500",
    hex: "47 45",
  };

  const cases: [string, unknown, boolean, Partial<Record<string, unknown>>][] = [
    ["keeps every known value with identity", full, true, full],
    ["gives a new id and switches off without identity", full, false, { ...full, id: undefined, enabled: false }],
    ["enabled only when exactly true", { ...full, enabled: "true" }, true, { enabled: false }],
    ["mode other than hide shows", { ...full, mode: "HIDE" }, true, { mode: "show" }],
    ["protocol in another case becomes any", { ...full, protocol: "tcp" }, true, { protocol: "any" }],
    ["ICMP is kept", { ...full, protocol: "ICMP" }, true, { protocol: "ICMP" }],
    ["unknown direction becomes any", { ...full, direction: "both" }, true, { direction: "any" }],
    ["from is kept", { ...full, direction: "from" }, true, { direction: "from" }],
    ["missing and null texts are empty", { id: "f-b", name: null }, true, { name: "", port: "", hex: "" }],
    [
      "numbers take their text form",
      { ...full, minBytes: 64, maxBytes: 1500 },
      true,
      { minBytes: "64", maxBytes: "1500" },
    ],
    ["name is cut to 80", { ...full, name: "n".repeat(90) }, true, { name: "n".repeat(80) }],
    ["port is cut to 200", { ...full, port: "1".repeat(201) }, true, { port: "1".repeat(200) }],
    ["address is cut to 600", { ...full, address: "a".repeat(700) }, true, { address: "a".repeat(600) }],
    ["countries are cut to 120", { ...full, countries: "c".repeat(121) }, true, { countries: "c".repeat(120) }],
    ["isps are cut to 600", { ...full, isps: "i".repeat(601) }, true, { isps: "i".repeat(600) }],
    [
      "sizes are cut to 7",
      { ...full, minBytes: "123456789", maxBytes: "987654321" },
      true,
      { minBytes: "1234567", maxBytes: "9876543" },
    ],
    ["hex is cut to 600", { ...full, hex: "f".repeat(601) }, true, { hex: "f".repeat(600) }],
    ["a cut never splits a character", { ...full, name: "😀".repeat(81) }, true, { name: "😀".repeat(80) }],
    ["an id that is not text is replaced", { ...full, id: 7 }, true, { enabled: true }],
  ];

  it.each(cases)("%s", (_title, value, keep, expected) => {
    const filter = normalise_filter(value, keep);
    const { id: _id, ...fields } = expected;
    expect(filter).toMatchObject(fields);
    const given = (value as { id?: unknown }).id;
    if (keep && typeof given === "string") expect(filter.id).toBe(given);
    else expect(filter.id).toMatch(ID_FORM);
  });

  it("keeps the record order and drops other members", () => {
    const filter = normalise_filter({ ...full, extra: 1, globalId: "g" }, true);
    expect(Object.keys(filter)).toEqual(Object.keys(blank_filter("x")));
  });

  it.each([null, 5, "text", [1, 2], undefined])("makes a blank filter of %j", (value) => {
    const filter = normalise_filter(value, true);
    expect({ ...filter, id: "x" }).toEqual(blank_filter("x"));
    expect(filter.id).toMatch(ID_FORM);
  });
});

describe("normalise_filter_list", () => {
  it.each([null, {}, "[]", 3, { filters: [] }])("gives an empty list for %j", (value) => {
    expect(normalise_filter_list(value)).toEqual([]);
  });

  it("keeps objects with a text id and name, in order, with identity", () => {
    const list = normalise_filter_list([
      { id: "f-1", name: "One", enabled: true },
      { id: "f-2" },
      { name: "No id" },
      { id: 3, name: "Number id" },
      null,
      ["f-4", "Array"],
      { id: "f-5", name: "", mode: "hide" },
    ]);
    expect(list.map((filter) => [filter.id, filter.name, filter.enabled, filter.mode])).toEqual([
      ["f-1", "One", true, "show"],
      ["f-5", "", false, "hide"],
    ]);
  });
});
