import { describe, expect, it } from "vitest";
import { blank_filter, type Filter } from "./filters";
import type { FilterLookups } from "./filterMatch";
import { compile_flow_filters } from "./flowFilters";

function filter(fields: Partial<Filter>): Filter {
  return { ...blank_filter(`f-${Math.random()}`), name: "test", enabled: true, ...fields };
}

const lookups: FilterLookups = { country: () => undefined, isp: () => undefined };

describe("FlowFilters.port_class", () => {
  // Port boxes on either side, on one side, beside Show and Hide filters, with and without
  // protocols, sizes and payloads: ports of the same class must give every flow the same verdict.
  const lists = [
    [
      filter({ protocol: "UDP", port: "53, 3478, 27000-27100" }),
      filter({ mode: "hide", protocol: "TCP", port: "22, 23, 3389" }),
      filter({ mode: "hide", minBytes: "1500" }),
      filter({ port: "443", direction: "to", hex: "17 03" }),
    ],
    [
      filter({ port: "1-1023", direction: "from" }),
      filter({ mode: "hide", port: "80, 8080", direction: "to", maxBytes: "60" }),
      filter({ address: "8.8.8.8" }),
    ],
  ];
  const ports = [null, 0, 1, 22, 53, 80, 443, 1023, 1024, 3389, 3478, 8080, 27000, 27100, 27101, 49152, 65535];

  it.each(lists.map((list, k) => [k, list] as const))("list %i: the same class, the same verdict", (_k, list) => {
    const judge = compile_flow_filters(list, lookups);
    const passes = new Uint8Array(judge.size * 2);
    judge.address_passes("192.168.1.5", passes, 0);
    judge.address_passes("8.8.8.8", passes, judge.size);
    const classes = new Set<number>();
    for (const protocol of ["TCP", "UDP", "ICMP"]) {
      const by_class = new Map<string, unknown>();
      for (const source of ports) {
        for (const destination of ports) {
          const key = `${judge.port_class(source)}/${judge.port_class(destination)}`;
          classes.add(judge.port_class(source));
          const packet = { srcPort: source, dstPort: destination, protocol };
          const verdict = judge.flow_with(packet, passes, 0, passes, judge.size);
          if (by_class.has(key)) expect(verdict).toBe(by_class.get(key));
          else by_class.set(key, verdict);
        }
      }
    }
    // The classes tell apart the ports the boxes tell apart.
    expect(classes.size).toBeGreaterThan(2);
  });

  it("gives -1 for lists longer than a class can tell", () => {
    const many = Array.from({ length: 31 }, (_, k) => filter({ port: `${k + 1}` }));
    expect(compile_flow_filters(many, lookups).port_class(5)).toBe(-1);
    expect(compile_flow_filters(many.slice(0, 30), lookups).port_class(5)).toBe(1 << 4);
  });
});
