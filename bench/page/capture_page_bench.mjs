// The Capture view's pure parts, side by side with a plain reference, on two generated sets of
// 1,000,000 rows (below, and bench/README.md):
//  1. appending the 1,000,000 rows at once (statistics, the table's columns, the countries asked)
//     against the statistics alone;
//  2. Filtered Traffic's first pass with 10 filters and 3. its pass after a switch to another
//     list of 10 filters (ours: the Capture view's model; the reference: every row judged by the
//     list's compiled row matcher);
//  4. 200-row batches on a table of 998,000 rows (ours: statistics, the new rows judged,
//     Filtered Traffic grown; the reference: the same statistics, then every row judged again);
//  5. memory per row: the parsed rows with our statistics, indexes and columns (typed arrays,
//     whose buffers lie outside the heap, counted too), against the parsed rows alone.
// Prints "what | ours | peer | ours N.NNx as fast | load L1-L2" lines (the reference's time / ours;
// for memory "as small", the reference's bytes / ours: above 1, ours is better), each figure the
// median of several runs and the load the range of the 1-minute load averages over them. Run from ui/:
//   node --expose-gc --max-old-space-size=6144 ../bench/page/capture_page_bench.mjs
// Cases 1-4 run in Node.js (V8) and then, the same script on the same page modules bundled by the
// page's own bundler, in JavaScriptCore's shell (`jsc`, the window's engine; Debian's
// libjavascriptcoregtk-4.0-bin, the same WebKitGTK release as the window's library); each line gives
// both engines, "V8 / JavaScriptCore". Memory (5.) is Node.js's alone: the shell has no call that
// tells its heap's size. Without `jsc` the JavaScriptCore figures are "-".
// With `--old <ui folder>` (the ui/ of another checkout, an earlier commit say), the peer of every
// line is that checkout's Capture view doing the same steps, in both engines (its modules bundled
// as ours are for JavaScriptCore), so one run prints old and new side by side; the ratio is then
// the old time (or bytes) / ours.
// In JavaScriptCore's shell (started by the Node.js run, with the page modules bundled) there is
// no `process`: the arguments are the shell's, the page modules come from the bundle, and the
// lines go back to the Node.js run as JSON, which adds the load it saw meanwhile.
const in_node = typeof process !== "undefined";
const argv = in_node ? process.argv.slice(2) : [...globalThis.arguments];
const argument = (name) => (argv.includes(name) ? argv[argv.indexOf(name) + 1] : null);
// `--only mixed|distinct|batch|memory` runs that part alone (both engines for the timed ones).
const only = argument("--only");
const wanted = (part) => only === null || only === part;
const node = in_node
  ? {
      ...(await import("node:child_process")),
      ...(await import("node:module")),
      ...(await import("node:os")),
      ...(await import("node:url")),
      ...(await import("node:fs")),
      ...(await import("node:readline")),
      // Last, so that `resolve` is the path's, not the old URL call's.
      ...(await import("node:path")),
    }
  : null;

// The page modules the cases use, by their path in ui/.
const PAGE_MODULES = [
  "src/model/addressStats.ts",
  "src/model/filterMatch.ts",
  "src/model/filters.ts",
  "src/views/capture/captureModel.ts",
];
// In Node.js the page's own Vite (from ui/node_modules) loads the TypeScript modules.
const ui = in_node ? node.resolve(process.cwd()) : null;
// The shell has no Web Crypto; the view asks it only for a random start of its address numbers.
if (!in_node && globalThis.crypto === undefined) {
  globalThis.crypto = {
    getRandomValues: (values) => values.map(() => Math.floor(Math.random() * 2 ** 31)),
  };
}
const bundled = in_node ? null : await import(argument("--bundle"));
const { runnerImport } = in_node
  ? await import(node.pathToFileURL(node.createRequire(node.resolve(ui, "package.json")).resolve("vite")).href)
  : {};
async function load(path, root = ui) {
  if (!in_node) return bundled[`m${PAGE_MODULES.indexOf(path)}`];
  const { module } = await runnerImport(node.resolve(root, path), { configFile: false, root, logLevel: "silent" });
  return module;
}
// In JavaScriptCore's shell the other checkout's modules come bundled as ours do, and its folder
// only names the lines.
const old_at = argv.indexOf("--old");
const old_ui = !in_node ? argument("--old-ui") : old_at < 0 ? null : node.resolve(argv[old_at + 1]);
async function old_model() {
  if (old_ui === null) return null;
  if (!in_node)
    return (await import(argument("--old-bundle")))[`m${PAGE_MODULES.indexOf("src/views/capture/captureModel.ts")}`];
  return load("src/views/capture/captureModel.ts", old_ui);
}
const OldCaptureModel = (await old_model())?.CaptureModel ?? null;
// What the peer column holds, for the lines' texts.
const peer_of = (plain) => (old_ui === null ? plain : `the same steps in ${old_ui}`);

const { remote_address, update_address_stats, is_listed } = await load("src/model/addressStats.ts");
const { packet_passes_filters, compile_filters } = await load("src/model/filterMatch.ts");
const { blank_filter } = await load("src/model/filters.ts");
const { CaptureModel } = await load("src/views/capture/captureModel.ts");

// Each side starts after a full collection, so neither pays for the other's garbage, and after a
// pause that lets the collection finish: its sweeping runs on the worker threads that also compile
// optimized code, and a clock started right away would time a pass kept in unoptimized code
// until the sweep of a heap of several hundred megabytes is over.
const SETTLE_MS = 300;
const now = in_node ? () => Number(process.hrtime.bigint()) / 1e9 : () => globalThis.preciseTime();
async function seconds(body) {
  globalThis.gc?.();
  await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
  const start = now();
  body();
  return now() - start;
}
// Ours and the peer timed one after the other, ours first on even runs and the peer first on odd
// ones, so that neither always meets the machine, or the heap, the other left: [ours, peer].
async function in_turn(run, ours, peer) {
  if (run % 2 === 0) return [await seconds(ours), await seconds(peer)];
  const peer_time = await seconds(peer);
  return [await seconds(ours), peer_time];
}

function format(value, unit) {
  if (value === null) return "-";
  return unit === "s" ? `${value.toFixed(4)} s` : `${Math.round(value)} bytes`;
}

// The ratio reads as in every benchmark: how many times as fast (or as small) ours is.
const ratio_of = (ours, peer) => (ours !== null && peer !== null && ours > 0 ? `${(peer / ours).toFixed(2)}x` : "-");
function load_text(loads) {
  const [low, high] = [Math.min(...loads).toFixed(2), Math.max(...loads).toFixed(2)];
  return loads.length === 0 ? "load -" : low === high ? `load ${low}` : `load ${low}-${high}`;
}
function line(what, ours, peer, unit, loads) {
  const meaning = unit === "s" ? "as fast" : "as small";
  const ratio = ratio_of(ours, peer) === "-" ? "-" : `ours ${ratio_of(ours, peer)} ${meaning}`;
  console.log(`${what} | ${format(ours, unit)} | ${format(peer, unit)} | ${ratio} | ${load_text(loads)}`);
}

// The timed cases' figures: in JavaScriptCore handed to the Node.js run, in Node.js kept until the
// JavaScriptCore run has given its own, then printed one line per case with both engines.
const timed = [];
function timed_line(what, ours, peer, loads) {
  if (in_node) timed.push({ what, ours, peer, loads });
  else globalThis.print(JSON.stringify({ what, ours, peer }));
}
function both_engines_line(v8, jsc) {
  const pair = (a, b) => `${a} / ${b}`;
  console.log(
    `${v8.what} | ours ${pair(format(v8.ours, "s"), format(jsc?.ours ?? null, "s"))}` +
      ` | ${pair(format(v8.peer, "s"), format(jsc?.peer ?? null, "s"))}` +
      ` | ours ${pair(ratio_of(v8.ours, v8.peer), ratio_of(jsc?.ours ?? null, jsc?.peer ?? null))} as fast (V8 / JavaScriptCore)` +
      ` | ${load_text([...v8.loads, ...(jsc?.loads ?? [])])}`,
  );
}

// Two generated sets of rows, the same on every run (a seeded generator), parsed from JSON as the
// page receives them (see bench/README.md):
// - "mixed": a home network's day: 12 IPv4 and 4 IPv6 hosts talking to about 7,200 remote
//   addresses (30 % IPv6) in 25,000 conversations of skewed popularity (about 50,000 flows, one
//   per direction), TCP, QUIC, DNS, NTP, STUN and ICMP with the size spread of each (empty ACKs,
//   full frames, everything between) and payload heads to match;
// - "distinct": rows of which 95 % come from or go to an address seen nowhere else (a scan, or
//   back-scatter of a flood), so nearly every row is a flow of its own.
function seeded(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function row_maker(seed) {
  const next = seeded(seed);
  const int = (n) => Math.floor(next() * n);
  // A few values take most picks: the first tenth of a percent about a tenth of them.
  const skewed = (n, power = 3) => Math.floor(n * next() ** power);
  const group = () => (0x1000 + int(0xefff)).toString(16);
  const public_v4 = () => {
    for (;;) {
      const first = 1 + int(223);
      if (![10, 100, 127, 169, 172, 192].includes(first)) return `${first}.${int(256)}.${int(256)}.${1 + int(254)}`;
    }
  };
  const prefixes = ["2a00:1450:4001", "2606:4700:3033", "2a03:2880:f12f", "2001:4860:4802", "2620:1ec:21"];
  const public_v6 = () =>
    next() < 0.5
      ? `${prefixes[int(prefixes.length)]}:${int(0x1000).toString(16)}::${int(0x10000).toString(16)}`
      : `2a02:8070:${group()}:${group()}:${group()}:${group()}:${group()}:${group()}`;
  const locals_v4 = Array.from({ length: 12 }, (_, k) => `192.168.1.${k + 2}`);
  const locals_v6 = Array.from({ length: 4 }, () => `fd3c:5a1e:77b2:1:${group()}:${group()}:${group()}:${group()}`);
  // Services by share of conversations: protocol, remote port, kind of traffic.
  const services = [
    [50, "TCP", 443, "tcp"],
    [16, "UDP", 443, "quic"],
    [10, "UDP", 53, "dns"],
    [5, "TCP", 80, "tcp"],
    [3, "UDP", 3478, "media"],
    [2, "TCP", 22, "tcp"],
    [2, "TCP", 993, "tcp"],
    [1, "UDP", 123, "ntp"],
    [3, "ICMP", null, "icmp"],
  ];
  const service_total = services.reduce((sum, s) => sum + s[0], 0);
  const service = () => {
    let left = int(service_total);
    for (const s of services) if ((left -= s[0]) < 0) return s;
    return services[0];
  };
  // Frame lengths as captured: headers (54 bytes for IPv4, 74 for IPv6) and the payload.
  const payload_of = (kind) => {
    const roll = next();
    switch (kind) {
      case "tcp":
        return roll < 0.45 ? (roll < 0.15 ? 12 : 0) : roll < 0.8 ? 1346 + int(114) : 6 + int(1340);
      case "quic":
        return roll < 0.6 ? 1196 + int(146) : 6 + int(140);
      case "dns":
        return 16 + int(260);
      case "media":
        return 46 + int(200);
      case "ntp":
        return 48;
      default:
        return 20 + int(44);
    }
  };
  const bytes = Array.from({ length: 4096 }, () =>
    Array.from({ length: 32 }, () => int(256).toString(16).padStart(2, "0")).join(""),
  );
  const starts = { tcp: "170303", quic: "4", dns: "", media: "80", ntp: "23", icmp: "0800" };
  const head_of = (kind, payload, with_options) => {
    if (payload === 0 || with_options) return "";
    const text = starts[kind] + bytes[int(bytes.length)];
    return text.slice(0, 2 * Math.min(32, payload));
  };
  let id = 0;
  return {
    next,
    int,
    skewed,
    public_v4,
    public_v6,
    service,
    // One row between a local host and the remote address.
    row(remote, v6, host, protocol, remote_port, local_port, kind, outbound) {
      id += 1;
      const local = v6 ? locals_v6[host % locals_v6.length] : locals_v4[host % locals_v4.length];
      const icmp = protocol === "ICMP";
      const payload = payload_of(kind);
      const with_options = kind === "tcp" && payload === 12;
      return {
        id,
        time: 1_765_000_000 + id / 2000,
        src: outbound ? local : remote,
        dst: outbound ? remote : local,
        srcPort: icmp ? null : outbound ? local_port : remote_port,
        dstPort: icmp ? null : outbound ? remote_port : local_port,
        protocol: icmp && v6 ? "ICMPv6" : protocol,
        length: (v6 ? 74 : 54) + payload,
        head: head_of(kind, payload, with_options),
      };
    },
  };
}

// JSON in pieces: one text of a million rows is longer than a string may be.
function as_received(rows) {
  const parsed = [];
  for (let at = 0; at < rows.length; at += 100_000) {
    for (const row of JSON.parse(JSON.stringify(rows.slice(at, at + 100_000)))) parsed.push(row);
  }
  return parsed;
}

function mixed_rows(count, seed = 1) {
  const make = row_maker(seed);
  const remotes_v4 = Array.from({ length: 5000 }, make.public_v4);
  const remotes_v6 = Array.from({ length: 2200 }, make.public_v6);
  const conversations = Array.from({ length: 25_000 }, () => {
    const v6 = make.next() < 0.3;
    const remotes = v6 ? remotes_v6 : remotes_v4;
    const [, protocol, port, kind] = make.service();
    const remote = remotes[make.skewed(remotes.length)];
    return { remote, v6, host: make.int(12), protocol, port, kind, local_port: 32768 + make.int(28232) };
  });
  const rows = [];
  for (let i = 0; i < count; i += 1) {
    const c = conversations[make.skewed(conversations.length, 2)];
    rows.push(make.row(c.remote, c.v6, c.host, c.protocol, c.port, c.local_port, c.kind, make.next() < 0.55));
  }
  return { rows: as_received(rows), remotes: [...remotes_v4, ...remotes_v6] };
}

function distinct_rows(count, seed = 2) {
  const make = row_maker(seed);
  const regulars = Array.from({ length: 2000 }, () => (make.next() < 0.3 ? make.public_v6() : make.public_v4()));
  const rows = [];
  for (let i = 0; i < count; i += 1) {
    const fresh = make.next() < 0.95;
    const v6 = fresh ? make.next() < 0.3 : false;
    const remote = fresh ? (v6 ? make.public_v6() : make.public_v4()) : regulars[make.int(regulars.length)];
    const [, protocol, port, kind] = make.service();
    const local_port = 1024 + make.int(64511);
    rows.push(
      make.row(remote, remote.includes(":"), make.int(12), protocol, port, local_port, kind, make.next() < 0.5),
    );
  }
  return { rows: as_received(rows), remotes: regulars };
}

const SETS = {
  mixed: mixed_rows,
  distinct: distinct_rows,
};

// The look-ups as the page holds them: a country for each address it asked about (at most 20,000
// at a time), network operators for the addresses whose details it fetched.
const COUNTRIES = ["US", "DE", "NL", "GB", "FR", "IE", "JP", "SG", "BR", "CN", "RU", "IN", "CA", "SE", "PL"];
const OPERATORS = ["Example Net", "Cloud Hosting Ltd", "Telco AG", "Mobile One", "Fiber Co", "Content Delivery Inc"];
function fill_lookups(model, rows, remotes) {
  const seen = new Set(remotes);
  for (const row of rows) {
    if (seen.size >= 20_000) break;
    seen.add(remote_address(row));
  }
  let k = 0;
  for (const address of seen) {
    k += 1;
    const code = COUNTRIES[(k * 7) % COUNTRIES.length];
    model.countries.countries.set(address, { code, name: code });
    if (k % 3 === 0) {
      const isp = OPERATORS[k % OPERATORS.length];
      model.details.details.set(address, { address, city: "", region: "", isp, vpn: false });
    }
  }
  // As the look-ups' answers tell the table when they arrive.
  model.traffic.note_lookups(seen);
}

function filter(fields) {
  return { ...blank_filter(`f-${Math.random().toString(36).slice(2)}`), name: "bench", enabled: true, ...fields };
}
// Ten switched-on filters touching every kind of box, and a second list the user switches to.
function first_list() {
  return [
    filter({ mode: "show", protocol: "UDP", port: "53, 3478, 27000-27100" }),
    filter({ mode: "show", address: "142.250., 2a00:1450::/32, 31.13.0.0/16", direction: "to" }),
    filter({ mode: "show", countries: "US, DE" }),
    filter({ mode: "hide", isps: "hosting, vpn" }),
    filter({ mode: "hide", hex: "de ad be ef, ca fe" }),
    filter({ mode: "hide", minBytes: "1500" }),
    filter({ mode: "hide", address: "2001:db8::/32, fe80::1" }),
    filter({ mode: "hide", protocol: "TCP", port: "22, 23, 3389" }),
    filter({ mode: "hide", countries: "CN", direction: "from" }),
    filter({ mode: "hide", maxBytes: "54" }),
  ];
}
function second_list() {
  return [
    filter({ mode: "show", protocol: "TCP", port: "443, 8443" }),
    filter({ mode: "show", protocol: "UDP", port: "443", minBytes: "1200" }),
    filter({ mode: "show", address: "2606:4700::/32, 104.16.0.0/12" }),
    filter({ mode: "show", countries: "NL, SE", direction: "from" }),
    filter({ mode: "hide", isps: "mobile" }),
    filter({ mode: "hide", hex: "17 03 03 00 13" }),
    filter({ mode: "hide", countries: "RU", direction: "to" }),
    filter({ mode: "hide", protocol: "ICMP" }),
    filter({ mode: "hide", address: "8.8.8.8, 1.1.1.1" }),
    filter({ mode: "hide", maxBytes: "66", protocol: "TCP" }),
  ];
}

const no_lookups = { country: () => undefined, isp: () => undefined };
const pending = () => new Promise(() => {});
function new_model(Model = CaptureModel) {
  return new Model({ countries: pending, details: pending });
}

// What a plain page would show: every row judged by the list's matcher, which reads the boxes
// once per list, and kept when its remote address is listed.
function plain_filtered(rows, stats, filters, lookups) {
  const matcher = compile_filters(filters);
  return rows.filter((row) => {
    const entry = stats.get(remote_address(row));
    return entry !== undefined && is_listed(entry) && matcher(row, lookups);
  }).length;
}

// Each timing is the median of RUNS runs; the load average is read after each.
const RUNS = Number(in_node ? (process.env.LARKSPAN_PAGE_BENCH_RUNS ?? 3) : argument("--runs"));
function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}
class Figures {
  ours = [];
  peer = [];
  loads = [];
  add(ours, peer) {
    this.ours.push(ours);
    this.peer.push(peer);
    if (in_node) this.loads.push(node.loadavg()[0]);
  }
  print(what) {
    timed_line(`${what} (median of ${this.ours.length})`, median(this.ours), median(this.peer), this.loads);
  }
}

// The memory figure comes from a process of its own, whose heap holds nothing else.
const memory_set = argv.includes("--memory-only") ? argv.at(-1) : null;

// 1-3. For each set: opening it as a file, Filtered Traffic's first pass, a new filter list.
async function set_cases(name) {
  const { rows, remotes } = SETS[name](1_000_000);
  const figures = { open: new Figures(), first: new Figures(), again: new Figures() };
  for (let run = 0; run < RUNS; run += 1) {
    const first = first_list();
    const second = second_list();
    const model = new_model();
    model.set_filters(first);
    const old = OldCaptureModel === null ? null : new_model(OldCaptureModel);
    old?.set_filters(first);
    const stats = new Map();
    const [open, open_peer] = await in_turn(
      run,
      () => model.open_file(rows),
      () =>
        old !== null
          ? old.open_file(rows)
          : update_address_stats(stats, rows, remote_address, (row) => packet_passes_filters(first, row, no_lookups)),
    );
    figures.open.add(open, open_peer);

    fill_lookups(model, rows, remotes);
    if (old !== null) fill_lookups(old, rows, remotes);
    const peer_pass = (filters) =>
      old !== null ? old.filtered_traffic().length : plain_filtered(rows, model.stats, filters, model.lookups);
    let shown = 0;
    let plain = 0;
    const [pass, pass_peer] = await in_turn(
      run,
      () => (shown = model.filtered_traffic().length),
      () => (plain = peer_pass(first)),
    );
    if (shown !== plain) throw new Error(`${name}: Filtered Traffic differs: ${shown} against ${plain}`);
    figures.first.add(pass, pass_peer);

    model.set_filters(second);
    old?.set_filters(second);
    const [again, again_peer] = await in_turn(
      run,
      () => (shown = model.filtered_traffic().length),
      () => (plain = peer_pass(second)),
    );
    if (shown !== plain) throw new Error(`${name}: Filtered Traffic differs: ${shown} against ${plain}`);
    figures.again.add(again, again_peer);
    model.dispose();
    old?.dispose();
  }
  figures.open.print(
    `${name}: append 1,000,000 rows at once (statistics, table, countries asked; target < 1 s) vs ${peer_of("the statistics alone")}`,
  );
  figures.first.print(
    `${name}: Filtered Traffic over 1,000,000 rows, first pass, 10 filters (target < 0.1 s) vs ${peer_of("the row matcher on every row")}`,
  );
  figures.again.print(
    `${name}: Filtered Traffic over 1,000,000 rows, a new list of 10 filters (target < 0.1 s) vs ${peer_of("the row matcher on every row")}`,
  );
}

// 4. Batches of 200 rows on a table of 998,000 mixed rows, as a live capture's polls bring them:
// ours with the statistics, the new rows judged and Filtered Traffic grown; the reference with
// the same statistics, then every row judged again.
const BATCHES = 5;
async function batch_case() {
  const { rows, remotes } = mixed_rows(1_000_000);
  const table = rows.slice(0, 998_000);
  const batches = Array.from({ length: BATCHES }, (_, i) => rows.slice(998_000 + i * 200, 998_200 + i * 200));
  const filters = first_list();
  const model = new_model();
  model.set_filters(filters);
  model.open_file(table);
  fill_lookups(model, rows, remotes);
  model.filtered_traffic();
  const figures = new Figures();
  const old = OldCaptureModel === null ? null : new_model(OldCaptureModel);
  if (old !== null) {
    old.set_filters(filters);
    // A table of its own: the model keeps the array it opens and pushes each batch into it, so
    // two models on one array would each index rows the other pushed and drop rows twice as soon.
    old.open_file(table.slice());
    fill_lookups(old, rows, remotes);
    old.filtered_traffic();
  }
  const reference_rows = table.slice();
  const reference_stats = new Map();
  const judge = (row) => packet_passes_filters(filters, row, model.lookups);
  update_address_stats(reference_stats, reference_rows, remote_address, judge);
  for (const [run, batch] of batches.entries()) {
    const [ours, peer] = await in_turn(
      run,
      () => {
        model.receive(batch);
        model.filtered_traffic();
      },
      () => {
        if (old !== null) {
          old.receive(batch);
          old.filtered_traffic();
          return;
        }
        update_address_stats(reference_stats, batch, remote_address, judge);
        for (const row of batch) reference_rows.push(row);
        plain_filtered(reference_rows, reference_stats, filters, model.lookups);
      },
    );
    figures.add(ours, peer);
  }
  model.dispose();
  old?.dispose();
  figures.print(
    `mixed: a 200-row batch on 998,000 rows with statistics and 10 filters vs ${peer_of("judging every row again")}`,
  );
}

if (memory_set === null) {
  for (const name of Object.keys(SETS)) if (wanted(name)) await set_cases(name);
  if (wanted("batch")) await batch_case();
}

// The same cases in JavaScriptCore's shell: the page modules bundled into one module by the page's
// own bundler (rolldown, as Vite builds the page), this script run on them; the load average is
// read every half second while it runs and each line gets what was seen since the one before.
async function javascriptcore_lines() {
  const shell = node.existsSync("/usr/bin/jsc") ? "/usr/bin/jsc" : undefined;
  if (shell === undefined) return null;
  const folder = node.mkdtempSync(node.resolve(node.tmpdir(), "larkspan-page-bench-"));
  try {
    const { rolldown } = await import(
      node.pathToFileURL(node.createRequire(node.resolve(ui, "package.json")).resolve("rolldown")).href
    );
    // The page modules of the checkout in `root`, bundled into `name` in the folder.
    const bundle_of = async (root, name) => {
      const entry = node.resolve(folder, `${name}-entry.mjs`);
      node.writeFileSync(
        entry,
        PAGE_MODULES.map((path, i) => `export * as m${i} from ${JSON.stringify(node.resolve(root, path))};\n`).join(""),
      );
      const bundle = await rolldown({ input: entry, cwd: root, logLevel: "silent" });
      await bundle.write({ file: node.resolve(folder, `${name}.mjs`), format: "esm" });
      await bundle.close();
      return node.resolve(folder, `${name}.mjs`);
    };
    const args = ["--bundle", await bundle_of(ui, "page"), "--runs", String(RUNS)];
    if (only !== null) args.push("--only", only);
    if (old_ui !== null) args.push("--old-bundle", await bundle_of(old_ui, "old"), "--old-ui", old_ui);
    const script = node.fileURLToPath(import.meta.url);
    const child = node.spawn(shell, ["-m", script, "--", ...args], { stdio: ["ignore", "pipe", "inherit"] });
    const lines = new Map();
    let loads = [node.loadavg()[0]];
    const sampler = setInterval(() => loads.push(node.loadavg()[0]), 500);
    for await (const text of node.createInterface({ input: child.stdout })) {
      if (!text.startsWith("{")) {
        console.error(`JavaScriptCore: ${text}`);
        continue;
      }
      const figures = JSON.parse(text);
      lines.set(figures.what, { ...figures, loads: [...loads, node.loadavg()[0]] });
      loads = [node.loadavg()[0]];
    }
    clearInterval(sampler);
    const code = await new Promise((done) => (child.exitCode !== null ? done(child.exitCode) : child.on("exit", done)));
    if (code !== 0) console.error(`JavaScriptCore's run ended with ${code}`);
    return lines;
  } finally {
    node.rmSync(folder, { recursive: true, force: true });
  }
}
if (in_node && memory_set === null && timed.length > 0) {
  const jsc = await javascriptcore_lines();
  for (const v8 of timed) both_engines_line(v8, jsc?.get(v8.what));
  if (jsc === null) console.log("(JavaScriptCore did not run: install libjavascriptcoregtk-4.0-bin for jsc)");
}

// 5. Memory per row, typed arrays' buffers (outside the heap) included.
function heap() {
  globalThis.gc?.();
  globalThis.gc?.();
  const { heapUsed, arrayBuffers } = process.memoryUsage();
  return heapUsed + arrayBuffers;
}
if (!in_node) {
  // JavaScriptCore's run ends with the timed cases.
} else if (memory_set === null) {
  for (const name of Object.keys(SETS)) {
    if (!wanted("memory")) break;
    const args = ["--expose-gc", "--max-old-space-size=6144", node.fileURLToPath(import.meta.url)];
    if (old_ui !== null) args.push("--old", old_ui);
    args.push("--memory-only", name);
    process.stdout.write(node.execFileSync(process.execPath, args, { encoding: "utf8" }));
  }
} else if (globalThis.gc) {
  // Each side is built and measured inside a function of its own, so that nothing of it stays
  // reachable from this frame afterwards.
  const count = 1_000_000;
  const bare_bytes = (() => {
    if (OldCaptureModel !== null) return model_bytes(OldCaptureModel);
    const base = heap();
    const rows = SETS[memory_set](count).rows;
    const used = heap() - base;
    if (rows.length !== count) throw new Error("the rows were not all made");
    return used / count;
  })();
  function model_bytes(Model) {
    const base = heap();
    const model = new_model(Model);
    model.set_filters(first_list());
    let set = SETS[memory_set](count);
    for (let at = 0; at < count; at += 50_000) {
      model.receive(set.rows.slice(at, at + 50_000));
      model.filtered_traffic();
    }
    fill_lookups(model, set.rows, set.remotes);
    set = null;
    model.filtered_traffic();
    model.countries.countries.clear();
    model.details.details.clear();
    model.countries.asked.clear();
    const used = heap() - base;
    if (model.traffic.rows.length !== count || model.stats.size === 0) throw new Error("the table lost rows");
    return used / count;
  }
  const ours_bytes = model_bytes(CaptureModel);
  line(
    `${memory_set}: memory per row of the Capture view (rows, statistics, indexes, Filtered Traffic) vs ${peer_of("the parsed rows alone")}`,
    ours_bytes,
    bare_bytes,
    "bytes",
    [node.loadavg()[0]],
  );
} else {
  console.log("memory per row: not measured (run node with --expose-gc)");
}
