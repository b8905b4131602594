import { describe, expect, it } from "vitest";
import {
  ADDRESS_MESSAGE,
  COUNTRY_MESSAGE,
  describe_filter,
  HEX_MESSAGE,
  NAME_MESSAGE,
  PORT_MESSAGE,
  SIZE_MESSAGE,
  SIZE_ORDER_MESSAGE,
  validate_filter,
} from "./filterChecks";
import { export_filters_text, import_filters_text } from "./filterFile";
import { blank_filter, type Filter } from "./filters";

function filter(fields: Partial<Filter>): Filter {
  return { ...blank_filter("f-test"), name: "Test", ...fields };
}

describe("validate_filter", () => {
  it.each([
    ["a named filter with empty boxes", {}, {}],
    ["a blank name", { name: "   " }, { name: NAME_MESSAGE }],
    ["good ports", { port: "80, 443 100-200;22" }, {}],
    ["a blank port box", { port: "  " }, {}],
    ["a port above 65535", { port: "70000" }, { port: PORT_MESSAGE }],
    ["a reversed port range", { port: "200-100" }, { port: PORT_MESSAGE }],
    ["sizes", { minBytes: " 10 ", maxBytes: "1500" }, {}],
    ["a non-numeric minimum", { minBytes: "1e3" }, { minBytes: SIZE_MESSAGE }],
    ["a non-numeric maximum", { maxBytes: "-1" }, { maxBytes: SIZE_MESSAGE }],
    ["both sizes wrong", { minBytes: "x", maxBytes: "y" }, { minBytes: SIZE_MESSAGE, maxBytes: SIZE_MESSAGE }],
    ["a minimum above the maximum", { minBytes: "500", maxBytes: "100" }, { maxBytes: SIZE_ORDER_MESSAGE }],
    ["equal sizes", { minBytes: "100", maxBytes: "100" }, {}],
    ["a bad size hides the order check", { minBytes: "500", maxBytes: "1x" }, { maxBytes: SIZE_MESSAGE }],
    ["addresses, ranges and starts", { address: "8.8.8.8, 192.168.1.0/24, 192.168., fe80::/10, 2001:DB8:" }, {}],
    ["an address with a letter outside hex", { address: "8.8.8.8, router" }, { address: ADDRESS_MESSAGE }],
    ["a range that does not parse", { address: "10.0.0.0/33" }, { address: ADDRESS_MESSAGE }],
    ["a range with a bad address", { address: "10.0.0/8" }, { address: ADDRESS_MESSAGE }],
    ["country codes", { countries: "us, DE,ca" }, {}],
    ["a three-letter country", { countries: "US, USA" }, { countries: COUNTRY_MESSAGE }],
    ["a country that is not letters", { countries: "U1" }, { countries: COUNTRY_MESSAGE }],
    ["hex patterns", { hex: "47 45 54, ff:ff, AB-CD" }, {}],
    ["32 bytes of hex", { hex: "ab".repeat(32) }, {}],
    ["33 bytes of hex", { hex: "ab".repeat(33) }, { hex: HEX_MESSAGE }],
    ["an odd number of hex digits", { hex: "474" }, { hex: HEX_MESSAGE }],
    ["a letter outside hex", { hex: "4g" }, { hex: HEX_MESSAGE }],
    ["an entry of separators only", { hex: "47, - -" }, { hex: HEX_MESSAGE }],
    ["the ISP box is not checked", { isps: "anything at all, !!" }, {}],
  ] as [string, Partial<Filter>, Record<string, string>][])("%s", (_name, fields, expected) => {
    expect(validate_filter(filter(fields))).toEqual(expected);
  });
});

describe("describe_filter", () => {
  it.each([
    ["a new filter", {}, "Matches everything"],
    [
      "TCP to port 443 and an address start",
      { protocol: "TCP", direction: "to", port: "443", address: "10.0." },
      "TCP · destination port 443 · destination address 10.0.…",
    ],
    [
      "every field, from the source side",
      {
        protocol: "UDP",
        direction: "from",
        port: "53, 5353",
        address: "8.8.8.8, 10.0.0.0/8, 2001:db8::1, 2001:db8:",
        countries: "us, de",
        isps: "Example, Other",
        minBytes: "10",
        maxBytes: "1500",
        hex: "47 45, FF:FF",
      },
      "UDP · source port 53, 5353 · source address 8.8.8.8, 10.0.0.0/8, 2001:db8::1, 2001:db8:… · country US, DE · ISP Example, Other · 10+ bytes · up to 1500 bytes · contains 4745 or ffff",
    ],
    ["sizes only", { minBytes: "64" }, "64+ bytes"],
    ["a port box as typed", { port: " 80 ;443" }, "port  80 ;443"],
  ] as [string, Partial<Filter>, string][])("%s", (_name, fields, expected) => {
    expect(describe_filter(filter(fields))).toBe(expected);
  });
});

describe("the filter file", () => {
  it("is kind, version and the filters, indented by two spaces", () => {
    const list = [filter({ id: "f-1", enabled: true })];
    const text = export_filters_text(list);
    expect(text).toBe(JSON.stringify({ kind: "larkspan-filters", version: 4, filters: list }, null, 2));
    expect(Object.keys(JSON.parse(text))).toEqual(["kind", "version", "filters"]);
    expect(text.split("\n")[1]).toBe('  "kind": "larkspan-filters",');
  });

  it("imports the usable filters with new ids, switched off", () => {
    const text = JSON.stringify({
      kind: "larkspan-filters",
      version: 99,
      filters: [
        filter({ id: "f-a", name: "One", enabled: true, port: "80" }),
        { ...filter({ id: "f-b" }), name: undefined },
        filter({ id: "f-c", name: "Two", mode: "hide", enabled: true }),
      ],
    });
    const result = import_filters_text(text);
    if (!("filters" in result)) throw new Error(result.error);
    expect(result.filters.map((imported) => [imported.name, imported.enabled, imported.mode, imported.port])).toEqual([
      ["One", false, "show", "80"],
      ["Two", false, "hide", ""],
    ]);
    expect(result.filters.map((imported) => imported.id)).not.toContain("f-a");
    expect(result.filters.map((imported) => imported.id)).not.toContain("f-c");
  });

  it.each([
    ["not JSON", "{", "That file is not a filter file (it is not valid JSON)."],
    ["another kind", JSON.stringify({ kind: "other", filters: [] }), "That file is not a Larkspan filter file."],
    [
      "filters that are not a list",
      JSON.stringify({ kind: "larkspan-filters", filters: {} }),
      "That file is not a Larkspan filter file.",
    ],
    ["a list instead of an object", "[]", "That file is not a Larkspan filter file."],
    ["null", "null", "That file is not a Larkspan filter file."],
    [
      "no usable filter",
      JSON.stringify({ kind: "larkspan-filters", filters: [{ name: "" }, 3] }),
      "No usable filters were found in that file.",
    ],
    [
      "an empty list",
      JSON.stringify({ kind: "larkspan-filters", filters: [] }),
      "No usable filters were found in that file.",
    ],
  ])("refuses %s", (_name, text, expected) => {
    expect(import_filters_text(text)).toEqual({ error: expected });
  });
});
