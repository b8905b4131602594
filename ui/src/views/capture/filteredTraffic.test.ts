import { describe, expect, it } from "vitest";
import { remote_address, update_address_stats, type AddressStatsMap } from "../../model/addressStats";
import type { Filter } from "../../model/filters";
import { packet_passes_filters } from "../../model/filterMatch";
import type { PacketSummary } from "../../native/commands";
import { flow_judge_of } from "./captureModel";
import { CaptureTraffic, TRAFFIC_ROW_LIMIT, type FlowJudge } from "./captureTraffic";
import { countries, feed, filter, filtered, lookups, row } from "./trafficTestRows";

describe("Filtered Traffic", () => {
  it("needs three packets one way from a remote address; a local-to-local flow and ICMP-only addresses never appear", () => {
    const traffic = new CaptureTraffic();
    const stats: AddressStatsMap = new Map();
    const none: Filter[] = [];
    const local = [
      row("192.168.1.5", "192.168.1.9"),
      row("192.168.1.5", "192.168.1.9"),
      row("192.168.1.5", "192.168.1.9"),
    ];
    const pings = [1, 2, 3, 4].map(() =>
      row("192.168.1.5", "4.4.4.4", { protocol: "ICMP", srcPort: null, dstPort: null }),
    );
    const first = [row("192.168.1.5", "8.8.8.8"), row("8.8.8.8", "192.168.1.5"), row("192.168.1.5", "8.8.8.8")];
    feed(traffic, stats, [...local, ...pings, ...first]);
    expect(filtered(traffic, none)).toEqual([]);

    // The third packet one way lists 8.8.8.8: its earlier rows join, in arrival order.
    const third = row("192.168.1.5", "8.8.8.8");
    feed(traffic, stats, [row("192.168.1.5", "1.1.1.1"), third]);
    expect(filtered(traffic, none)).toEqual([...first.map((r) => r.id), third.id]);
    expect(traffic.has_filtered_rows("8.8.8.8")).toBe(true);
    expect(traffic.has_rows("1.1.1.1")).toBe(true);
    expect(traffic.has_filtered_rows("1.1.1.1")).toBe(false);
  });

  it("judges only new rows of listed addresses on a batch and the rows of changed addresses when look-ups arrive", () => {
    const traffic = new CaptureTraffic();
    const stats: AddressStatsMap = new Map();
    const rows = [...Array(3)].flatMap(() => [row("192.168.1.5", "8.8.8.8"), row("192.168.1.5", "1.1.1.1")]);
    feed(traffic, stats, rows);
    const filters = [filter({ countries: "US" })];
    let judged = 0;
    const judge = (r: PacketSummary) => {
      judged += 1;
      return packet_passes_filters(filters, r, lookups);
    };
    expect(traffic.filtered_traffic(judge, filters, true)).toEqual([]);
    expect(judged).toBe(6);

    // 9.9.9.9 is not listed yet: its row waits for a verdict until it is.
    const more = [row("192.168.1.5", "8.8.8.8"), row("192.168.1.5", "9.9.9.9")];
    feed(traffic, stats, more);
    judged = 0;
    traffic.filtered_traffic(judge, filters, true);
    expect(judged).toBe(1);

    countries.set("8.8.8.8", "US");
    traffic.note_lookups(["8.8.8.8"]);
    judged = 0;
    const shown = traffic.filtered_traffic(judge, filters, true).map((r) => r.id);
    expect(judged).toBe(4);
    expect(shown).toEqual([rows[0]!.id, rows[2]!.id, rows[4]!.id, more[0]!.id]);

    // A new filter list judges every row of a listed address again.
    const other = [filter({ address: "1.1.1.1" })];
    const judge_other = (r: PacketSummary) => (judged++, packet_passes_filters(other, r, lookups));
    judged = 0;
    expect(traffic.filtered_traffic(judge_other, other, false).length).toBe(3);
    expect(judged).toBe(7);
    // Once 9.9.9.9 is listed, its waiting row is judged with the new ones.
    const nines = [row("192.168.1.5", "9.9.9.9"), row("192.168.1.5", "9.9.9.9")];
    feed(traffic, stats, nines);
    judged = 0;
    traffic.filtered_traffic(judge_other, other, false);
    expect(judged).toBe(3);
    countries.clear();
  });

  it("tests the shared fields once per flow when the filters are split at the flow, the same as judging each row", () => {
    const rows = [...Array(40)].map((_, i) =>
      row(i % 2 ? "192.168.1.5" : `8.8.${i % 3}.8`, i % 2 ? `8.8.${i % 3}.8` : "192.168.1.5", {
        dstPort: i % 2 ? 53 : 5000,
        srcPort: i % 2 ? 5000 : 53,
      }),
    );
    const filters = [filter({ countries: "US" }), filter({ mode: "hide", address: "8.8.2.8" })];
    const split = flow_judge_of(filters, lookups)!;
    let flows = 0;
    let addresses = 0;
    const counted: FlowJudge = {
      size: split.size,
      address_passes: (...args) => (addresses++, split.address_passes(...args)),
      flow_with: (...args) => (flows++, split.flow_with(...args)),
      rest: (...checks) => split.rest(...checks),
    };
    const plain = new CaptureTraffic();
    const keyed = new CaptureTraffic();
    const stats: AddressStatsMap = new Map();
    update_address_stats(stats, rows, remote_address, () => true);
    plain.append(rows, stats);
    keyed.append(rows, stats);
    countries.set("8.8.0.8", "US");
    const judge = (r: PacketSummary) => packet_passes_filters(filters, r, lookups);
    const expected = plain.filtered_traffic(judge, filters, true).map((r) => r.id);
    expect(keyed.filtered_traffic(judge, filters, true, counted).map((r) => r.id)).toEqual(expected);
    expect(flows).toBe(6);
    expect(addresses).toBe(4);
    expect(expected.length).toBe(14);

    // New countries clear the kept verdicts of the flows they touch.
    countries.set("8.8.1.8", "US");
    plain.note_lookups(["8.8.1.8"]);
    keyed.note_lookups(["8.8.1.8"]);
    const again = plain.filtered_traffic(judge, filters, true).map((r) => r.id);
    expect(keyed.filtered_traffic(judge, filters, true, counted).map((r) => r.id)).toEqual(again);
    expect(again.length).toBe(27);
    countries.clear();
  });

  it("works out again, when look-ups arrive, what an unlisted address passes only for the rows of listed ones", () => {
    // 8.8.8.8 is listed and sends to 9.9.9.9, which is the remote end of one row alone, as is
    // 7.7.7.7: neither is listed, and both were judged when their rows were counted.
    const rows = [
      ...[...Array(3)].map(() => row("8.8.8.8", "9.9.9.9")),
      row("9.9.9.9", "192.168.1.5"),
      row("7.7.7.7", "192.168.1.5"),
    ];
    const filters = [filter({ countries: "DE", direction: "to" })];
    const split = flow_judge_of(filters, lookups)!;
    const judged: string[] = [];
    const counted: FlowJudge = {
      size: split.size,
      address_passes: (address, ...rest) => (judged.push(address), split.address_passes(address, ...rest)),
      flow_with: (...args) => split.flow_with(...args),
      rest: (...checks) => split.rest(...checks),
    };
    const judge = (r: PacketSummary) => packet_passes_filters(filters, r, lookups);
    const traffic = new CaptureTraffic();
    const stats: AddressStatsMap = new Map();
    traffic.add_rows(rows);
    traffic.judge(judge, filters, true, counted);
    traffic.count_rows(stats, 0);
    traffic.settle(stats, 0);
    expect(traffic.filtered_traffic(judge, filters, true, counted)).toEqual([]);
    expect(judged.sort()).toEqual(["192.168.1.5", "7.7.7.7", "8.8.8.8", "9.9.9.9"]);

    countries.set("9.9.9.9", "DE");
    countries.set("7.7.7.7", "DE");
    traffic.note_lookups(["9.9.9.9", "7.7.7.7"]);
    judged.length = 0;
    const shown = traffic.filtered_traffic(judge, filters, true, counted).map((r) => r.id);
    expect(shown).toEqual(rows.slice(0, 3).map((r) => r.id));
    expect(judged).toEqual(["9.9.9.9"]);
    // The rows of the unlisted addresses, judged when next asked, see their countries too.
    expect([3, 4].map((i) => traffic.passes(i))).toEqual([false, false]);
    countries.set("192.168.1.5", "DE");
    traffic.note_lookups(["192.168.1.5"]);
    traffic.filtered_traffic(judge, filters, true, counted);
    expect([3, 4].map((i) => traffic.passes(i))).toEqual([true, true]);
    countries.clear();
  });

  it("checks the size and payload boxes on every row of a flow", () => {
    const rows = [...Array(30)].map((_, i) =>
      row(i % 2 ? "192.168.1.5" : "8.8.8.8", i % 2 ? "8.8.8.8" : "192.168.1.5", {
        length: 60 + 10 * (i % 7),
        head: i % 4 === 0 ? "00cafe00" : "0cafe000",
      }),
    );
    const filters = [
      filter({ mode: "hide", hex: "ca fe" }),
      filter({ minBytes: "80", protocol: "UDP" }),
      filter({ mode: "hide", maxBytes: "60", address: "8.8." }),
    ];
    const plain = new CaptureTraffic();
    const split = new CaptureTraffic();
    const stats: AddressStatsMap = new Map();
    update_address_stats(stats, rows, remote_address, () => true);
    plain.append(rows, stats);
    split.append(rows, stats);
    const judge = (r: PacketSummary) => packet_passes_filters(filters, r, lookups);
    const expected = plain.filtered_traffic(judge, filters, false).map((r) => r.id);
    const shown = split.filtered_traffic(judge, filters, false, flow_judge_of(filters, lookups)).map((r) => r.id);
    expect(shown).toEqual(expected);
    expect(expected.length).toBeGreaterThan(0);
    expect(expected.length).toBeLessThan(30);
  });

  it("reads a packet's head once across passes, an empty one too, and finds byte 0 only where it is", () => {
    const heads = ["", "", "00", "80ff", "0cafe0", "a", "cafe", "00cafe"];
    const reads = new Map<number, number>();
    const rows = [...Array(48)].map((_, i) => {
      const out = i % 2 === 1;
      const made = row(out ? "192.168.1.5" : "8.8.8.8", out ? "8.8.8.8" : "192.168.1.5", { length: 60 + (i % 3) });
      const head = heads[i % heads.length]!;
      Object.defineProperty(made, "head", {
        get: () => {
          reads.set(made.id, (reads.get(made.id) ?? 0) + 1);
          return head;
        },
      });
      return made;
    });
    const traffic = new CaptureTraffic();
    const stats: AddressStatsMap = new Map();
    update_address_stats(stats, rows, remote_address, () => true);
    traffic.append(rows, stats);
    const pass = (filters: Filter[]) => {
      const judge = (r: PacketSummary) => packet_passes_filters(filters, r, lookups);
      const expected = rows.filter(judge).map((r) => r.id);
      reads.clear();
      const shown = traffic.filtered_traffic(judge, filters, false, flow_judge_of(filters, lookups));
      expect(shown.map((r) => r.id)).toEqual(expected);
      return expected.length;
    };
    const lists = [
      [filter({ mode: "hide", hex: "ca fe" })],
      [filter({ hex: "ff" }), filter({ mode: "hide", minBytes: "62" })],
      [filter({ mode: "hide", hex: "de ad" })],
    ];
    for (const [k, filters] of lists.entries()) {
      pass(filters);
      // The table reads an empty head on its first pass only.
      const empty = rows.filter((_, i) => heads[i % heads.length] === "").map((r) => r.id);
      for (const id of empty) expect(reads.get(id) ?? 0).toBe(k === 0 ? 1 : 0);
    }
    // Byte 0 (and 0x80, which shares its bit) is searched for where no byte was read.
    expect(pass([filter({ mode: "hide", hex: "00" })])).toBe(48 - 12);
    expect(pass([filter({ hex: "80" })])).toBe(6);
  });

  it.each([
    [[], false],
    [[{ enabled: false, hex: "ab" }], false],
    [[{ hex: "ab" }], true],
    [[{ address: "8.8." }, { minBytes: "100" }], true],
  ])("flow_judge_of %j is given: %s", (fields, expected) => {
    const split = flow_judge_of(
      fields.map((f) => filter(f as Partial<Filter>)),
      lookups,
    );
    expect(split !== null).toBe(expected);
  });

  // A small row limit shows what a million rows would: the oldest rows go while the late rows
  // are in the table, so the late rows' columns must move with them, and the flows of the
  // dropped rows (each filler row a flow of its own) are numbered again.
  it("judges from its own columns what row by row judging gives, ports missing and old rows dropped", () => {
    const varied = (count: number) =>
      Array.from({ length: count }, (_, i) => {
        const icmp = i % 5 === 0;
        return row(i % 2 ? "192.168.1.5" : `8.8.${i % 3}.8`, i % 2 ? `8.8.${i % 3}.8` : "192.168.1.5", {
          protocol: icmp ? "ICMP" : i % 3 ? "UDP" : "TCP",
          srcPort: icmp ? null : 5000 + (i % 4),
          dstPort: icmp ? null : 53,
          length: 60 + ((i * 37) % 200),
          head: ["", "00cafe00", "0cafe000", "DEADBEEF", "deadbeef", "zzca"][i % 6],
        });
      });
    const lists = [
      // Every flow shown or hidden as a whole.
      [filter({ port: "53" }), filter({ mode: "hide", protocol: "TCP" })],
      [filter({ mode: "hide", hex: "ca fe, de ad" }), filter({ port: "5001-5002" })],
      [filter({ minBytes: "100", maxBytes: "200" }), filter({ mode: "hide", protocol: "ICMP", hex: "de" })],
      [filter({ port: "53", direction: "to" }), filter({ address: "8.8.1.8", hex: "ca" })],
    ];
    const limit = 5_000;
    let port = 10_000;
    const filler = (count: number) =>
      Array.from({ length: count }, (_, i) => row("192.168.1.5", `9.9.${i % 7}.9`, { srcPort: port++ }));
    const stats: AddressStatsMap = new Map();
    const early = varied(200);
    const late = varied(300);
    const traffic = new CaptureTraffic(limit);
    feed(traffic, stats, early);
    // A full table: its judged rows make more flows than the table keeps after the cut.
    for (let i = 0; i < 9; i += 1) feed(traffic, stats, filler(500));
    feed(traffic, stats, late);
    expect(traffic.dropped).toBe(0);
    // The last list judged once before the oldest rows go, so that its kept verdicts move with
    // their rows too and only the new rows are judged after.
    const judges = lists.map((filters) => flow_judge_of(filters, lookups)!);
    const last = lists.length - 1;
    const passes = (filters: Filter[]) => (r: PacketSummary) => packet_passes_filters(filters, r, lookups);
    expect(traffic.filtered_traffic(passes(lists[last]!), lists[last], false, judges[last]).length).toBeGreaterThan(0);
    feed(traffic, stats, filler(1_000));
    feed(traffic, stats, varied(50));
    expect(traffic.dropped).toBeGreaterThan(early.length);
    expect(traffic.rows).toContain(late[0]);
    for (let k = last; k >= 0; k -= 1) {
      const filters = lists[k]!;
      const shown = traffic.filtered_traffic(passes(filters), filters, false, judges[k]);
      const expected = traffic.filtered_traffic(passes(filters), [...filters], false);
      expect(shown.map((r) => r.id)).toEqual(expected.map((r) => r.id));
      expect(traffic.rows.filter(passes(filters)).length).toBeGreaterThan(0);
    }
  });

  // Payloads are read when a payload box first asks for them; the places that rows dropped by
  // the limit leave behind must not keep what was read of the rows that held them before.
  it("reads the payload of each new row where dropped rows leave their places", () => {
    const filters = [filter({ mode: "hide", hex: "ab" })];
    const judge = flow_judge_of(filters, lookups)!;
    const passes = (r: PacketSummary) => packet_passes_filters(filters, r, lookups);
    const rows = (count: number, head: string) =>
      Array.from({ length: count }, () => row("8.8.8.8", "192.168.1.5", { head }));
    const traffic = new CaptureTraffic(1_000);
    const stats: AddressStatsMap = new Map();
    feed(traffic, stats, rows(1_000, "00"));
    expect(traffic.filtered_traffic(passes, filters, false, judge).length).toBe(1_000);
    feed(traffic, stats, rows(200, "ab"));
    feed(traffic, stats, rows(100, "ab"));
    expect(traffic.dropped).toBe(300);
    const shown = traffic.filtered_traffic(passes, filters, false, judge);
    expect(shown.every((r) => r.head === "00")).toBe(true);
    expect(shown.length).toBe(700);
  });

  it("keeps the latest rows under the limit and counts the dropped ones", () => {
    expect(new CaptureTraffic().row_limit).toBe(TRAFFIC_ROW_LIMIT);
    const limit = 10_000;
    const traffic = new CaptureTraffic(limit);
    const stats: AddressStatsMap = new Map();
    const batch = Array.from({ length: 500 }, () => row("192.168.1.5", "8.8.8.8"));
    feed(traffic, stats, batch);
    for (let i = 1; i < limit / batch.length; i += 1) traffic.append(batch, stats);
    let judged = 0;
    const judge = (r: PacketSummary) => (judged++, r.length === 60);
    expect(traffic.filtered_traffic(judge, "key", false).length).toBe(limit);
    expect(traffic.rows.length).toBe(limit);
    expect(traffic.dropped).toBe(0);
    const last = row("192.168.1.5", "8.8.8.8", { length: 61 });
    traffic.append([last], stats);
    expect(traffic.rows.length).toBe(limit * 0.9);
    expect(traffic.rows.at(-1)).toBe(last);
    expect(traffic.dropped).toBe(limit * 0.1 + 1);
    // The kept rows keep their verdicts: only the new row is judged.
    judged = 0;
    expect(traffic.filtered_traffic(judge, "key", false).length).toBe(limit * 0.9 - 1);
    expect(judged).toBe(1);
    expect(traffic.has_rows("8.8.8.8")).toBe(true);
    traffic.clear(stats);
    expect(traffic.dropped).toBe(0);
  });

  it("removes an address's rows", () => {
    const traffic = new CaptureTraffic();
    const stats: AddressStatsMap = new Map();
    const kept = row("192.168.1.5", "1.1.1.1");
    feed(traffic, stats, [row("192.168.1.5", "8.8.8.8"), kept, row("8.8.8.8", "192.168.1.5")]);
    traffic.remove_address("8.8.8.8", stats);
    expect(traffic.rows).toEqual([kept]);
    expect(traffic.has_rows("8.8.8.8")).toBe(false);
  });
});
