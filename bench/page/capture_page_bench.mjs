// The Capture view's pure parts, one run each, side by side with a plain reference:
//  1. 200-row batches appended with statistics and filters to a table of 200,000 and
//     998,000 rows (ours: the statistics, the new rows judged, Filtered Traffic grown; the
//     reference: the same statistics, then Filtered Traffic filtered again over every row);
//  2. Filtered Traffic from cold over 200,000 and 1,000,000 rows with 10 filters (ours: the
//     filters split at the flow, the shared fields tested once per flow and the size and payload
//     boxes per row, the verdicts kept; the reference: every row tested against
//     every filter with filter_matches, which reads the filter's boxes each time);
//  3. memory per row: the parsed rows with our statistics, indexes and columns (typed arrays,
//     whose buffers lie outside the heap, counted too), against the parsed rows alone.
// Prints "what | ours | peer | ratio" lines. Run from ui/: node --expose-gc ../bench/page/capture_page_bench.mjs
import { execFileSync } from "node:child_process";
import { createRequire } from "node:module";
import { resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

// The page's own Vite (from ui/node_modules) loads the TypeScript modules.
const ui = resolve(process.cwd());
const { runnerImport } = await import(pathToFileURL(createRequire(resolve(ui, "package.json")).resolve("vite")).href);
async function load(path) {
  const { module } = await runnerImport(resolve(ui, path), { configFile: false, root: ui, logLevel: "silent" });
  return module;
}

const stats_module = await load("src/model/addressStats.ts");
const match_module = await load("src/model/filterMatch.ts");
const filters_module = await load("src/model/filters.ts");
const { CaptureTraffic } = await load("src/views/capture/captureTraffic.ts");
const { flow_judge_of } = await load("src/views/capture/captureModel.ts");
const { remote_address, update_address_stats, is_listed } = stats_module;
const { packet_passes_filters, filter_matches } = match_module;
const { blank_filter } = filters_module;

// Each side starts after a full collection, so neither pays for the other's garbage, and after a
// pause that lets the collection finish: its sweeping runs on the worker threads that also compile
// optimized code, and a clock started right away would time a pass kept in unoptimized code
// until the sweep of a heap of several hundred megabytes is over.
const SETTLE_MS = 300;
async function seconds(body) {
  globalThis.gc?.();
  await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
  const start = process.hrtime.bigint();
  body();
  return Number(process.hrtime.bigint() - start) / 1e9;
}

function format(value, unit) {
  if (value === null) return "-";
  return unit === "s" ? `${value.toFixed(4)} s` : `${Math.round(value)} bytes`;
}

function line(what, ours, peer, unit = "s") {
  const ratio = ours !== null && peer !== null && peer > 0 ? (ours / peer).toFixed(3) : "-";
  console.log(`${what} | ${format(ours, unit)} | ${format(peer, unit)} | ${ratio}`);
}

// Rows as the page receives them: parsed from the poll reply's JSON.
const REMOTES = 5000;
const remote_of = (i) => `${(i % 200) + 20}.${(i * 7) % 250}.${(i * 13) % 250}.${(i % 250) + 1}`;
function make_rows(count, first_id = 1) {
  const rows = [];
  for (let i = 0; i < count; i += 1) {
    const id = first_id + i;
    const remote = remote_of((id * 2654435761) % REMOTES);
    const outbound = id % 3 !== 0;
    const protocol = id % 10 === 0 ? "ICMP" : id % 2 ? "UDP" : "TCP";
    const local_port = 40000 + (id % 20000);
    const remote_port = [53, 443, 80, 3478, 27015][id % 5];
    rows.push({
      id,
      time: 1_765_000_000 + id / 1000,
      src: outbound ? `192.168.1.${(id % 20) + 2}` : remote,
      dst: outbound ? remote : `192.168.1.${(id % 20) + 2}`,
      srcPort: protocol === "ICMP" ? null : outbound ? local_port : remote_port,
      dstPort: protocol === "ICMP" ? null : outbound ? remote_port : local_port,
      protocol,
      length: 60 + (id % 1400),
      head: ((id * 2654435761) >>> 0).toString(16).padStart(8, "0").repeat(8),
    });
  }
  return JSON.parse(JSON.stringify(rows));
}

const countries = new Map();
const isps = new Map();
for (let i = 0; i < REMOTES; i += 1) {
  countries.set(remote_of(i), ["US", "DE", "FR", "JP", "BR"][i % 5]);
  isps.set(remote_of(i), ["Example Net", "Cloud Hosting Ltd", "Telco AG", "Mobile One", "Fiber Co"][i % 5]);
}
const lookups = { country: (a) => countries.get(a), isp: (a) => isps.get(a) };

function filter(fields) {
  return { ...blank_filter(`f-${Math.random().toString(36).slice(2)}`), name: "bench", enabled: true, ...fields };
}
// Ten switched-on filters touching every kind of box.
function ten_filters() {
  return [
    filter({ mode: "show", protocol: "UDP", port: "53, 3478, 27000-27100" }),
    filter({ mode: "show", address: "20., 21.7., 30.0.0.0/8", direction: "to" }),
    filter({ mode: "show", countries: "US, DE" }),
    filter({ mode: "hide", isps: "hosting, vpn" }),
    filter({ mode: "hide", hex: "de ad be ef, ca fe" }),
    filter({ mode: "hide", minBytes: "1400" }),
    filter({ mode: "hide", address: "2001:db8::/32, fe80::1" }),
    filter({ mode: "hide", protocol: "TCP", port: "22, 23, 3389" }),
    filter({ mode: "hide", countries: "JP", direction: "from" }),
    filter({ mode: "hide", maxBytes: "61" }),
  ];
}

function qualified_of(stats) {
  return (row) => {
    const remote = remote_address(row);
    const entry = stats.get(remote);
    return entry !== undefined && is_listed(entry);
  };
}

// The memory figure comes from a process of its own, whose heap holds nothing else.
const memory_only = process.argv.includes("--memory-only");

// 1. 200-row batches on a full table. A single batch right after a full collection mostly pays
// for the collector's sweeping, so each side's figure is the mean of the same ten batches.
// Each case runs in a function of its own: rows left in the frame of a loop at the top level
// would stay reachable and double the heap the later cases run in.
const BATCHES = 10;
async function append_case(size) {
  const filters = ten_filters();
  const judge = (row) => packet_passes_filters(filters, row, lookups);
  const rows = make_rows(size);
  const batches = Array.from({ length: BATCHES }, (_, i) => make_rows(200, size + 1 + i * 200));

  const stats = new Map();
  update_address_stats(stats, rows, remote_address, judge);
  const traffic = new CaptureTraffic();
  traffic.append(rows, stats);
  traffic.filtered_traffic(judge, filters, true);
  const ours =
    (await seconds(() => {
      for (const batch of batches) {
        update_address_stats(stats, batch, remote_address, judge);
        traffic.append(batch, stats);
        traffic.filtered_traffic(judge, filters, true);
      }
    })) / BATCHES;

  const reference_stats = new Map();
  update_address_stats(reference_stats, rows, remote_address, judge);
  const reference_rows = rows.slice();
  const qualified = qualified_of(reference_stats);
  const peer =
    (await seconds(() => {
      for (const batch of batches) {
        update_address_stats(reference_stats, batch, remote_address, judge);
        for (const row of batch) reference_rows.push(row);
        reference_rows.filter((row) => judge(row) && qualified(row));
      }
    })) / BATCHES;
  line(
    `append a 200-row batch with statistics and 10 filters to ${size.toLocaleString("en")} rows (mean of ${BATCHES}) vs filtering every row again`,
    ours,
    peer,
  );
}
for (const size of memory_only ? [] : [200_000, 998_000]) await append_case(size);

// Ten filters that read only addresses, ports, protocols, countries and operators, so rows of one
// flow share a verdict (the bench rows hold about 60,000 flows per million rows).
function ten_flow_filters() {
  return [
    ...ten_filters().filter((f) => f.hex === "" && f.minBytes === "" && f.maxBytes === ""),
    filter({ mode: "hide", isps: "mobile" }),
    filter({ mode: "hide", port: "5060-5080", protocol: "UDP" }),
    filter({ mode: "hide", countries: "BR", direction: "to" }),
  ];
}

// 2. Filtered Traffic from cold.
const cold_cases = [
  [200_000, "10 filters", ten_filters],
  [1_000_000, "10 filters", ten_filters],
  [1_000_000, "10 filters without hex or size boxes (one verdict per flow)", ten_flow_filters],
];
async function cold_case(size, kind, make_filters) {
  const filters = make_filters();
  if (filters.length !== 10) throw new Error("not ten filters");
  const rows = make_rows(size);
  const stats = new Map();
  update_address_stats(stats, rows, remote_address, () => true);
  const traffic = new CaptureTraffic();
  traffic.append(rows, stats);
  const judge = (row) => packet_passes_filters(filters, row, lookups);
  let shown = 0;
  const flow_judge = flow_judge_of(filters, lookups);
  const ours = await seconds(() => {
    shown = traffic.filtered_traffic(judge, filters, true, flow_judge).length;
  });
  const qualified = qualified_of(stats);
  const enabled = filters.filter((f) => f.enabled);
  let reference_shown = 0;
  const peer = await seconds(() => {
    reference_shown = rows.filter((row) => {
      if (!qualified(row)) return false;
      if (enabled.some((f) => f.mode === "hide" && filter_matches(f, row, lookups))) return false;
      const shows = enabled.filter((f) => f.mode !== "hide");
      return shows.length === 0 || shows.some((f) => filter_matches(f, row, lookups));
    }).length;
  });
  if (shown !== reference_shown) throw new Error(`Filtered Traffic differs: ${shown} against ${reference_shown}`);
  line(
    `Filtered Traffic over ${size.toLocaleString("en")} rows with ${kind} (target < 0.1 s at 1,000,000) vs filter_matches per row`,
    ours,
    peer,
  );
}
for (const [size, kind, make_filters] of memory_only ? [] : cold_cases) await cold_case(size, kind, make_filters);

// 3. Memory per row, typed arrays' buffers (outside the heap) included.
function heap() {
  globalThis.gc?.();
  globalThis.gc?.();
  const { heapUsed, arrayBuffers } = process.memoryUsage();
  return heapUsed + arrayBuffers;
}
if (!memory_only) {
  const args = ["--expose-gc", "--max-old-space-size=6144", fileURLToPath(import.meta.url), "--memory-only"];
  process.stdout.write(execFileSync(process.execPath, args, { encoding: "utf8" }));
} else if (globalThis.gc) {
  // Each side is built and measured inside a function of its own, so that nothing of it stays
  // reachable from this frame afterwards.
  const count = 1_000_000;
  const bare_bytes = (() => {
    const base = heap();
    const rows = [];
    for (let start = 1; start <= count; start += 50_000) {
      for (const row of make_rows(50_000, start)) rows.push(row);
    }
    const used = heap() - base;
    if (rows.length !== count) throw new Error("the rows were not all made");
    return used / count;
  })();
  const ours_bytes = (() => {
    const base = heap();
    const stats = new Map();
    const traffic = new CaptureTraffic();
    const filters = ten_filters();
    const judge = (row) => packet_passes_filters(filters, row, lookups);
    for (let start = 1; start <= count; start += 50_000) {
      const rows = make_rows(50_000, start);
      update_address_stats(stats, rows, remote_address, judge);
      traffic.append(rows, stats);
      traffic.filtered_traffic(judge, filters, true);
    }
    const used = heap() - base;
    if (traffic.rows.length !== count || stats.size === 0) throw new Error("the table lost rows");
    return used / count;
  })();
  line(
    "memory per row of the Capture view (rows, statistics, indexes, Filtered Traffic) vs the parsed rows alone",
    ours_bytes,
    bare_bytes,
    "bytes",
  );
} else {
  line("memory per row (run node with --expose-gc)", null, null, "bytes");
}
