import { describe, expect, it } from "vitest";
import { compact_hex, parse_port_ranges, split_box_entries } from "./filterEntries";
import {
  compile_filters,
  filter_matches,
  packet_passes_filters,
  type FilterLookups,
  type FilterPacket,
} from "./filterMatch";
import { compile_flow_filters, packet_checks_pass } from "./flowFilters";
import { head_contains } from "./headSets";
import { blank_filter, type Filter } from "./filters";

function filter(fields: Partial<Filter>): Filter {
  return { ...blank_filter("f-test"), name: "Test", enabled: true, ...fields };
}

function packet(fields: Partial<FilterPacket> = {}): FilterPacket {
  return {
    src: "192.168.1.5",
    dst: "8.8.8.8",
    srcPort: 51000,
    dstPort: 443,
    protocol: "TCP",
    length: 100,
    head: "",
    ...fields,
  };
}

const COUNTRIES: Record<string, string> = { "8.8.8.8": "US", "1.1.1.1": "au", "2.2.2.2": "DE" };
const ISPS: Record<string, string> = { "8.8.8.8": "Example Net", "1.1.1.1": "Cloudflare, Inc.", "2.2.2.2": "" };

const lookups: FilterLookups = {
  country: (address) => COUNTRIES[address],
  isp: (address) => ISPS[address],
};

describe("split_box_entries", () => {
  it.each([
    ["", []],
    ["a", ["a"]],
    [" a , b ,, ,c ", ["a", "b", "c"]],
    ["80 443", ["80 443"]],
  ])("%j", (text, expected) => {
    expect(split_box_entries(text)).toEqual(expected);
  });
});

describe("parse_port_ranges", () => {
  it.each([
    ["80", [[80, 80]]],
    [
      "80, 443, 8000-8100",
      [
        [80, 80],
        [443, 443],
        [8000, 8100],
      ],
    ],
    [
      "80 443;53\t22",
      [
        [80, 80],
        [443, 443],
        [53, 53],
        [22, 22],
      ],
    ],
    [" 1-65535 ", [[1, 65535]]],
    ["100-100", [[100, 100]]],
    ["", null],
    [" , ; ", null],
    ["0", null],
    ["70000", null],
    ["65536", null],
    ["200-100", null],
    ["80, x", null],
    ["123456", null],
    ["1-2-3", null],
    ["-5", null],
    ["5-", null],
    ["80 - 90", null],
  ])("%j", (text, expected) => {
    expect(parse_port_ranges(text)).toEqual(expected);
  });
});

describe("compact_hex and head_contains", () => {
  it.each([
    ["47 45 54", "474554"],
    ["AB:CD-01,ff", "abcd01ff"],
    ["  ", ""],
  ])("compact_hex(%j) is %j", (entry, expected) => {
    expect(compact_hex(entry)).toBe(expected);
  });

  it.each([
    ["474554", "474554", true],
    ["00474554", "474554", true],
    ["0474554", "474554", false],
    // the first occurrence is at an odd offset, a later one on a byte boundary
    ["047447", "47", true],
    ["", "47", false],
  ])("%j holds %j: %s", (head, pattern, expected) => {
    expect(head_contains(head, pattern)).toBe(expected);
  });
});

describe("filter_matches: one field at a time", () => {
  const cases: [string, Partial<Filter>, Partial<FilterPacket>, boolean][] = [
    ["an empty filter matches everything", {}, {}, true],
    // protocol
    ["protocol TCP keeps TCP", { protocol: "TCP" }, { protocol: "TCP" }, true],
    ["protocol TCP drops UDP", { protocol: "TCP" }, { protocol: "UDP" }, false],
    ["protocol UDP keeps UDP", { protocol: "UDP" }, { protocol: "UDP" }, true],
    ["protocol ICMP keeps ICMP", { protocol: "ICMP" }, { protocol: "ICMP" }, true],
    ["protocol ICMP keeps ICMPv6", { protocol: "ICMP" }, { protocol: "ICMPv6" }, true],
    ["protocol ICMP drops TCP", { protocol: "ICMP" }, { protocol: "TCP" }, false],
    // ports and sides
    ["a port list with a range holds 8080", { port: "80, 443, 8000-8100" }, { dstPort: 8080 }, true],
    ["a port outside the list", { port: "80, 443, 8000-8100" }, { dstPort: 8200, srcPort: 50000 }, false],
    ["range bounds are included", { port: "8000-8100" }, { dstPort: 8100 }, true],
    [
      "a packet without ports fails a port box",
      { port: "80" },
      { srcPort: null, dstPort: null, protocol: "ICMP" },
      false,
    ],
    ["a port box of only 70000 matches nothing", { port: "70000" }, { dstPort: 70000 }, false],
    ["a blank port box is no test", { port: "   " }, { srcPort: null, dstPort: null }, true],
    ["direction from reads the source port", { port: "443", direction: "from" }, { dstPort: 443 }, false],
    ["direction to reads the destination port", { port: "443", direction: "to" }, { dstPort: 443 }, true],
    ["direction any reads either port", { port: "51000" }, {}, true],
    // addresses
    ["an address start", { address: "192.168." }, { src: "192.168.4.9" }, true],
    [
      "an address start that is a different number",
      { address: "192.168.1" },
      { src: "192.168.10.1", dst: "1.1.1.1" },
      false,
    ],
    [
      "direction from keeps a packet from 8.8.8.8",
      { address: "8.8.8.8", direction: "from" },
      { src: "8.8.8.8", dst: "10.0.0.2" },
      true,
    ],
    ["direction from drops a packet sent to 8.8.8.8", { address: "8.8.8.8", direction: "from" }, {}, false],
    ["direction any keeps a packet sent to 8.8.8.8", { address: "8.8.8.8" }, {}, true],
    ["direction to keeps a packet sent to 8.8.8.8", { address: "8.8.8.8", direction: "to" }, {}, true],
    ["any entry of the box is enough", { address: "1.1.1.1, 8.8.8.0/24" }, {}, true],
    ["a bad range matches nothing", { address: "8.8.8.0/40" }, {}, false],
    // countries
    ["a lower-case country entry matches the code US", { countries: "us" }, {}, true],
    ["a lower-case look-up answer is read in upper case", { countries: "AU" }, { dst: "1.1.1.1" }, true],
    ["an address without a country fails", { countries: "US" }, { dst: "9.9.9.9" }, false],
    ["another country fails", { countries: "DE, FR" }, {}, false],
    ["countries on the source side only", { countries: "US", direction: "from" }, {}, false],
    // ISPs
    ["part of the ISP name, any case", { isps: "example" }, {}, true],
    ["one of several ISP entries", { isps: "Nothing, CLOUDFLARE" }, { dst: "1.1.1.1" }, true],
    ["an empty ISP name fails", { isps: "net" }, { dst: "2.2.2.2" }, false],
    ["an address without an ISP fails", { isps: "net" }, { dst: "9.9.9.9" }, false],
    [
      "ISPs on the destination side only",
      { isps: "example", direction: "to" },
      { src: "8.8.8.8", dst: "192.168.1.5" },
      false,
    ],
    // sizes
    ["min and max 100 keep 100 bytes", { minBytes: "100", maxBytes: "100" }, { length: 100 }, true],
    ["min and max 100 drop 99 bytes", { minBytes: "100", maxBytes: "100" }, { length: 99 }, false],
    ["min and max 100 drop 101 bytes", { minBytes: "100", maxBytes: "100" }, { length: 101 }, false],
    ["a min bound alone", { minBytes: "1000" }, { length: 999 }, false],
    ["a max bound alone", { maxBytes: "50" }, { length: 51 }, false],
    ["a non-numeric bound is no bound", { minBytes: "abc", maxBytes: "1x" }, { length: 5 }, true],
    ["a blank bound is no bound", { minBytes: "  " }, { length: 0 }, true],
    // hex
    ["a three-byte pattern at the head's start", { hex: "47 45 54" }, { head: "474554202f" }, true],
    ["the same digits at an odd offset", { hex: "47 45 54" }, { head: "0474554202" }, false],
    ["either of two patterns", { hex: "ff ff, 47 45" }, { head: "0047452f" }, true],
    ["neither of two patterns", { hex: "ff ff, 47 46" }, { head: "0047452f" }, false],
    ["a missing head is empty", { hex: "47" }, { head: undefined }, false],
    ["a box of separators only is no test", { hex: " - : " }, { head: "" }, true],
    ["hex does not depend on the side", { hex: "47", direction: "to" }, { head: "47" }, true],
    // every filled box must match
    [
      "all boxes pass",
      { protocol: "TCP", port: "443", address: "8.8.", countries: "US", isps: "net", minBytes: "10", hex: "47" },
      { head: "47" },
      true,
    ],
    ["one box fails", { protocol: "TCP", port: "443", address: "8.8.", countries: "DE" }, {}, false],
  ];
  it.each(cases)("%s", (_name, fields, row, expected) => {
    expect(filter_matches(filter(fields), packet(row), lookups)).toBe(expected);
    expect(compile_filters([filter(fields)])(packet(row), lookups)).toBe(expected);
  });
});

describe("packet_passes_filters", () => {
  const show_tcp = filter({ id: "show-tcp", protocol: "TCP" });
  const show_udp = filter({ id: "show-udp", protocol: "UDP" });
  const hide_google = filter({ id: "hide", mode: "hide", address: "8.8.8.8" });
  const off_show_icmp = filter({ id: "off", protocol: "ICMP", enabled: false });
  const tcp = packet();
  const udp = packet({ protocol: "UDP", dst: "9.9.9.9" });
  const icmp = packet({ protocol: "ICMP", dst: "1.1.1.1", srcPort: null, dstPort: null });

  it.each([
    ["no filter shows everything", [], [tcp, udp, icmp], [true, true, true]],
    ["switched-off filters do not count", [off_show_icmp], [tcp, udp, icmp], [true, true, true]],
    ["one Show filter keeps its matches only", [show_tcp], [tcp, udp, icmp], [true, false, false]],
    ["two Show filters widen each other", [show_tcp, show_udp], [tcp, udp, icmp], [true, true, false]],
    ["a Hide filter alone removes its matches", [hide_google], [tcp, udp, icmp], [false, true, true]],
    [
      "a matching Hide filter wins over a matching Show filter",
      [show_tcp, hide_google],
      [tcp, udp, icmp],
      [false, false, false],
    ],
  ] as [string, Filter[], FilterPacket[], boolean[]][])("%s", (_name, filters, rows, expected) => {
    expect(rows.map((row) => packet_passes_filters(filters, row, lookups))).toEqual(expected);
    const matcher = compile_filters(filters);
    expect(rows.map((row) => matcher(row, lookups))).toEqual(expected);
  });

  it("reads the look-ups as they are at the time of the call", () => {
    const known: Record<string, string> = {};
    const live: FilterLookups = { country: (address) => known[address], isp: () => undefined };
    const list = [filter({ countries: "SE" })];
    const row = packet({ dst: "5.5.5.5" });
    expect(packet_passes_filters(list, row, live)).toBe(false);
    known["5.5.5.5"] = "SE";
    expect(packet_passes_filters(list, row, live)).toBe(true);
  });

  it("gives the same answers for repeated IPv6 addresses once they are remembered", () => {
    const matcher = compile_filters([filter({ address: "2001:db8::1, fe80::/10" })]);
    const rows = [
      packet({ src: "2001:0db8::1", dst: "2606:4700::1111" }),
      packet({ src: "2606:4700::1111", dst: "FE80::2" }),
      packet({ src: "2606:4700::1111", dst: "2a00::1" }),
    ];
    for (let round = 0; round < 3; round += 1) {
      expect(rows.map((row) => matcher(row, lookups))).toEqual([true, true, false]);
    }
  });
});

// A small seeded generator, so that a failing case can be run again.
function random_source(seed: number): (count: number) => number {
  let state = seed >>> 0;
  return (count) => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state % count;
  };
}

// Rows and filters drawn from small pools, so that boxes match often and flows repeat.
function random_cases(seed: number) {
  const pick = random_source(seed);
  const one = <T>(values: readonly T[]): T => values[pick(values.length)]!;
  const addresses = ["192.168.1.5", "8.8.8.8", "1.1.1.1", "2.2.2.2", "2001:db8::7", "fe80::1", "10.0.0.1"];
  const heads = [
    "",
    "deadbeef",
    "0deadbeef0",
    "cafe0001",
    "00ca fe",
    "abcdef0123456789",
    "00cafe",
    "CAFE00",
    "0cafe",
    "zz",
  ];
  const box = {
    protocol: ["any", "TCP", "UDP", "ICMP"],
    direction: ["either", "from", "to"],
    port: ["", "", "443", "53, 5000-6000", "bad"],
    address: ["", "", "8.8.", "1.1.1.1, 10.0.0.0/8", "2001:db8::/32", "fe80::1", "192.168.1"],
    countries: ["", "", "US", "au, DE"],
    isps: ["", "", "example", "inc"],
    hex: ["", "", "", "de ad be ef", "ca:fe", "0", "ca(fe, be", "de.ad|c*", "caf", "zz", "CA FE"],
    minBytes: ["", "", "100", "1000"],
    maxBytes: ["", "", "80", "1200"],
  };
  const filters = [...Array(1 + pick(5))].map((_, i) =>
    filter({
      id: `f-${i}`,
      mode: one(["show", "hide"] as const),
      enabled: pick(5) !== 0,
      protocol: one(box.protocol) as Filter["protocol"],
      direction: one(box.direction) as Filter["direction"],
      port: one(box.port),
      address: one(box.address),
      countries: one(box.countries),
      isps: one(box.isps),
      hex: one(box.hex),
      minBytes: one(box.minBytes),
      maxBytes: one(box.maxBytes),
    }),
  );
  const rows = [...Array(60)].map(() =>
    packet({
      src: one(addresses),
      dst: one(addresses),
      srcPort: one([443, 53, 5500, null]),
      dstPort: one([443, 53, 51000, null]),
      protocol: one(["TCP", "UDP", "ICMP", "ICMPv6"]),
      length: one([60, 80, 81, 100, 999, 1000, 1200, 1500]),
      head: one(heads),
    }),
  );
  return { filters, rows };
}

// The matching rules read plainly: a switched-on Hide filter that matches hides the row; else
// it is shown when no Show filter is switched on or one matches.
function plain_verdict(filters: readonly Filter[], row: FilterPacket): boolean {
  const enabled = filters.filter((f) => f.enabled);
  if (enabled.some((f) => f.mode === "hide" && filter_matches(f, row, lookups))) return false;
  const shows = enabled.filter((f) => f.mode !== "hide");
  return shows.length === 0 || shows.some((f) => filter_matches(f, row, lookups));
}

describe("compile_flow_filters", () => {
  it.each([...Array(200)].map((_, seed) => [seed]))(
    "gives every row of random case %i the plain verdict, the flow part shared by its flow",
    (seed) => {
      const { filters, rows } = random_cases(seed);
      const flow = compile_flow_filters(filters, lookups);
      const matcher = compile_filters(filters);
      for (const row of rows) {
        const expected = plain_verdict(filters, row);
        const verdict = flow.flow(row);
        expect(typeof verdict === "boolean" ? verdict : packet_checks_pass(verdict, row)).toBe(expected);
        expect(matcher(row, lookups)).toBe(expected);
        // Another packet of the same flow, with another size and payload, gets the same answer
        // from the verdict of the first one.
        const sibling = { ...row, length: 1000, head: "00deadbeef" };
        const shared = typeof verdict === "boolean" ? verdict : packet_checks_pass(verdict, sibling);
        expect(shared).toBe(plain_verdict(filters, sibling));
      }
    },
  );

  it.each([
    ["no filter", [], true],
    [
      "a Hide filter without size or payload boxes decides the flow",
      [filter({ mode: "hide", protocol: "TCP" })],
      false,
    ],
    ["a Show filter whose shared boxes fail decides the flow", [filter({ protocol: "UDP", hex: "ab" })], false],
    ["a Show filter with a size box leaves the flow open", [filter({ minBytes: "50" })], "open"],
  ] as [string, Filter[], boolean | "open"][])("%s", (_name, filters, expected) => {
    const verdict = compile_flow_filters(filters, lookups).flow(packet());
    expect(typeof verdict === "boolean" ? verdict : "open").toBe(expected);
  });
});

describe("the head set before the payload search", () => {
  // Heads of random bytes, some in upper case or with a stray character, and patterns cut from
  // them at even and odd offsets: the set may only spare searches that would find nothing.
  it("finds every pattern the plain search finds, and no other", () => {
    const pick = random_source(7);
    const digits = "0123456789abcdef";
    let found = 0;
    for (let round = 0; round < 400; round += 1) {
      let head = "";
      const length = 2 * pick(20) + pick(2);
      for (let i = 0; i < length; i += 1) head += digits[pick(16)];
      if (round % 10 === 1) head = head.toUpperCase();
      if (round % 10 === 2) head = `zz${head}`;
      if (round % 10 === 3) head += "z";
      // The first cut on a byte boundary, the second anywhere.
      const patterns = [2, 1].map((step) => {
        const from = step * pick(Math.max(1, Math.floor(head.length / step)));
        return head.slice(from, from + 1 + pick(8)).toLowerCase();
      });
      const checks = compile_flow_filters([filter({ mode: "hide", hex: patterns.join(", ") })], lookups).flow(packet());
      if (typeof checks === "boolean") throw new Error("a payload box leaves every flow open");
      const expected = patterns.some((pattern) => pattern !== "" && head_contains(head, pattern));
      if (expected) found += 1;
      expect(packet_checks_pass(checks, packet({ head })), `${head} against ${patterns.join(", ")}`).toBe(!expected);
    }
    expect(found).toBeGreaterThan(100);
  });
});

describe("compile_flow_filters and the look-ups", () => {
  it("keeps the look-ups' answers per address until told to forget them", () => {
    const known: Record<string, string> = {};
    const live: FilterLookups = { country: (address) => known[address], isp: () => undefined };
    const matcher = compile_flow_filters([filter({ countries: "SE" })], live);
    const row = packet({ dst: "5.5.5.5" });
    expect(matcher.flow(row)).toBe(false);
    known["5.5.5.5"] = "SE";
    expect(matcher.flow(row)).toBe(false);
    matcher.forget();
    expect(matcher.flow(row)).toBe(true);
  });
});
