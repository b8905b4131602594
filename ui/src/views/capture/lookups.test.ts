import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PacketSummary } from "../../native/commands";
import { deferred } from "../../native/testing/fakeNative";
import { browser_timers, CountryLookups, DetailLookups, type Country, type IpDetails } from "./lookups";

function row(dst: string): PacketSummary {
  return { id: 0, time: 0, src: "192.168.1.5", dst, srcPort: 1, dstPort: 2, protocol: "UDP", length: 1, head: "" };
}

function address(i: number): string {
  return `1.${(i >> 16) & 255}.${(i >> 8) & 255}.${i & 255}`;
}

describe("country look-ups", () => {
  it("asks for new remote addresses in groups of 500, once, leaving out local ones", async () => {
    const calls: string[][] = [];
    const lookups = new CountryLookups(
      async (ips) => {
        calls.push(ips);
        return Object.fromEntries(ips.map((ip) => [ip, { code: "US", name: "United States" }]));
      },
      () => undefined,
    );
    const rows = [row("10.0.0.2"), ...Array.from({ length: 1200 }, (_, i) => row(address(i))), row(address(3))];
    lookups.request(rows);
    expect(calls.map((group) => group.length)).toEqual([500, 500, 200]);
    expect(calls[0]![0]).toBe(address(0));
    lookups.request(rows);
    expect(calls.length).toBe(3);
    await Promise.resolve();
    expect(lookups.countries.get(address(7))).toEqual({ code: "US", name: "United States" });
  });

  it("forgets a failed group so that later rows ask again", async () => {
    let fail = true;
    const calls: string[][] = [];
    const lookups = new CountryLookups(
      async (ips) => {
        calls.push(ips);
        if (fail) throw new Error("no");
        return {};
      },
      () => undefined,
    );
    lookups.request([row("8.8.8.8")]);
    await Promise.resolve();
    await Promise.resolve();
    fail = false;
    lookups.request([row("8.8.8.8")]);
    expect(calls).toEqual([["8.8.8.8"], ["8.8.8.8"]]);
  });

  it("empties the asked set and the countries after more than 20,000 addresses, then asks again", async () => {
    const calls: string[][] = [];
    const forgotten: string[] = [];
    const lookups = new CountryLookups(
      async (ips) => {
        calls.push(ips);
        return Object.fromEntries(ips.map((ip): [string, Country] => [ip, { code: "DE", name: "Germany" }]));
      },
      (addresses) => forgotten.push(...addresses),
    );
    lookups.request(Array.from({ length: 20_001 }, (_, i) => row(address(i))));
    await new Promise((done) => setTimeout(done, 0));
    expect(lookups.asked.size).toBe(20_001);
    expect(lookups.countries.size).toBe(20_001);
    forgotten.length = 0;
    lookups.request([row(address(0))]);
    expect(lookups.asked.size).toBe(20_001);
    lookups.request([row("9.9.9.9")]);
    expect(forgotten.length).toBe(20_001);
    expect(lookups.asked).toEqual(new Set(["9.9.9.9"]));
    expect(lookups.countries.size).toBe(0);
    lookups.request([row(address(0))]);
    expect(calls.at(-1)).toEqual([address(0)]);
  });
  // A file's remote addresses are asked at once after a reset; the set then reads as if each had
  // been added, a failed group is forgotten, and a second list asks only what is new.
  it("asks a table's new addresses after a reset as `ask` would", async () => {
    const calls: string[][] = [];
    let fail = (ips: string[]) => ips.includes(address(600));
    const lookups = new CountryLookups(
      async (ips) => {
        calls.push(ips);
        if (fail(ips)) throw new Error("no");
        return {};
      },
      () => undefined,
    );
    lookups.request([row("9.9.9.9")]);
    lookups.reset();
    const file = Array.from({ length: 1200 }, (_, i) => address(i));
    lookups.ask_distinct([file.slice(0, 500), file.slice(500, 1000), file.slice(1000)]);
    expect(calls.slice(1).map((group) => group[0])).toEqual([address(0), address(500), address(1000)]);
    await new Promise((done) => setTimeout(done, 0));
    expect(lookups.asked).toEqual(new Set([...file.slice(0, 500), ...file.slice(1000)]));
    fail = () => false;
    calls.length = 0;
    lookups.ask_distinct([
      [address(1), address(700), "9.9.9.9"],
      ["10.0.0.2", "9.9.9.9"],
    ]);
    expect(calls).toEqual([[address(700), "9.9.9.9"]]);
    expect(lookups.asked.size).toBe(702);
  });
});

describe("detail look-ups", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000_000);
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  function setup() {
    const calls: { ips: string[]; answer: ReturnType<typeof deferred<IpDetails[]>> }[] = [];
    let changes = 0;
    const lookups = new DetailLookups(
      (ips) => {
        const answer = deferred<IpDetails[]>();
        calls.push({ ips, answer });
        return answer.promise;
      },
      () => {
        changes += 1;
      },
      browser_timers,
    );
    // The view's lists show `listed`, the first the busiest.
    const show = (listed: readonly string[]) => {
      lookups.offer(listed);
      lookups.evaluate((address) => {
        const at = listed.indexOf(address);
        return at < 0 ? null : -at;
      });
    };
    return { lookups, calls, changes: () => changes, show };
  }

  const details = (address: string): IpDetails => ({ address, city: "", region: "", isp: "Example Net", vpn: false });

  it("waits 80 ms for the first call, takes at most 100 candidates, one call at a time, 400 ms apart", async () => {
    const { lookups, calls, show } = setup();
    const listed = Array.from({ length: 250 }, (_, i) => address(i));
    show([...listed, ...listed]);
    await vi.advanceTimersByTimeAsync(79);
    expect(calls.length).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls.length).toBe(1);
    expect(calls[0]!.ips).toEqual(listed.slice(0, 100));

    show(listed);
    await vi.advanceTimersByTimeAsync(1000);
    expect(calls.length).toBe(1);

    await vi.advanceTimersByTimeAsync(100);
    calls[0]!.answer.resolve(listed.slice(0, 50).map(details));
    await vi.advanceTimersByTimeAsync(0);
    expect(lookups.details.size).toBe(50);
    show(listed);
    // The first call started 1,100 ms ago: the next waits the least, 80 ms.
    await vi.advanceTimersByTimeAsync(79);
    expect(calls.length).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls[1]!.ips).toEqual(listed.slice(100, 200));

    await vi.advanceTimersByTimeAsync(80);
    calls[1]!.answer.resolve([]);
    await vi.advanceTimersByTimeAsync(0);
    show(listed);
    // 80 ms after the second call started: 320 ms more.
    await vi.advanceTimersByTimeAsync(319);
    expect(calls.length).toBe(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls[2]!.ips).toEqual(listed.slice(200, 250));
  });

  it("never asks again for addresses without an entry; asks again 30 s after a failure", async () => {
    const { calls, show } = setup();
    show(["8.8.8.8", "1.1.1.1"]);
    await vi.advanceTimersByTimeAsync(80);
    calls[0]!.answer.resolve([details("8.8.8.8")]);
    await vi.advanceTimersByTimeAsync(0);
    show(["8.8.8.8", "1.1.1.1"]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(calls.length).toBe(1);

    show(["9.9.9.9"]);
    await vi.advanceTimersByTimeAsync(400);
    expect(calls[1]!.ips).toEqual(["9.9.9.9"]);
    calls[1]!.answer.reject(new Error("down"));
    await vi.advanceTimersByTimeAsync(0);
    show(["9.9.9.9"]);
    await vi.advanceTimersByTimeAsync(29_999);
    show(["9.9.9.9"]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(calls.length).toBe(2);
    await vi.advanceTimersByTimeAsync(1);
    show(["9.9.9.9"]);
    await vi.advanceTimersByTimeAsync(80);
    expect(calls.length).toBe(3);
    expect(calls[2]!.ips).toEqual(["9.9.9.9"]);
  });

  it("takes the candidates as they are when the timer fires, and stops when there are none", async () => {
    const { lookups, calls } = setup();
    let listed = ["8.8.8.8"];
    lookups.offer(listed);
    lookups.evaluate((address) => (listed.includes(address) ? 0 : null));
    listed = [];
    await vi.advanceTimersByTimeAsync(100);
    expect(calls.length).toBe(0);
    lookups.dispose();
  });
});
