// The Capture view during a live capture, in real engines: the page from the test bridge in
// Debian's Chromium (playwright-core), then the real window (WebKitGTK under Xvfb, driven by
// build/tests/window/window_live_view), each inside a network namespace whose adapter receives a
// steady stream of UDP datagrams from a second namespace.
//
//   node bench/page/live_view_bench.mjs [SECONDS] [ROWS,ROWS...]
//
// 1. SECONDS (default 300) of capture at 2,000 packets per second with the packet table shown:
//    frames per second (requestAnimationFrame), table rows in the page, then a click on Stop and
//    the time until the view shows the capture stopped.
// 2. A second capture, datagrams as fast as the sender goes, until the page has received each
//    number of ROWS (default 100000,600000,1000000): the engine's memory per row the table holds (it
//    keeps at most a million) (Chromium: its heap after a full collection; WebKitGTK: its
//    JavaScript heap after a full collection the window program asks the web process for, as
//    the engine logs it, read with the sender paused once the page's count holds still, which
//    lets the rows the native side still holds come in first; the web process's resident memory
//    beside it). Starting the capture empties the table, so each engine's base is its heap with
//    no rows held. At each number of rows, with the sender paused and the count still, the
//    table's answers to clicks: Bytes' header clicked (ascending, then descending) to the table in
//    that order drawn, and the Filtered Traffic tab, then All Traffic again, clicked (sorted by
//    Bytes) to that table drawn, each timed in the page from the click to the animation frame
//    after the one that drew it (so that frame's layout and paint are in).
// Prints one line per figure: what | Chromium | WebKitGTK | target | within target, with the load
// average; the frame rate also gives each idle page's in the same run, what the machine's load
// alone leaves. Needs root (namespaces), a built build/larkspan-test-bridge and, for the window,
// build/tests/window/window_live_view and Xvfb.
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createInterface } from "node:readline";
import { createRequire } from "node:module";
import { loadavg, tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(fileURLToPath(import.meta.url), "../../..");
const ui = join(root, "ui");
const { chromium } = createRequire(join(ui, "package.json"))("playwright-core");
const bridge = process.env.LARKSPAN_TEST_BRIDGE ?? join(root, "build/larkspan-test-bridge");
const window_program = process.env.LARKSPAN_WINDOW_LIVE_VIEW ?? join(root, "build/tests/window/window_live_view");
const browser_program = process.env.LARKSPAN_CHROMIUM ?? "/usr/bin/chromium";
const ip_program = "/usr/sbin/ip";

const seconds = Number(process.argv[2] ?? 300);
const row_marks = (process.argv[3] ?? "100000,600000,1000000").split(",").map(Number);
const RATE = 2000;
const SOURCES = 64;

const ip = (...words) => execFileSync(ip_program, words, { stdio: ["ignore", "ignore", "pipe"] });
const load = () => loadavg()[0].toFixed(2);
// One figure of both engines: each a { text, ok } or null when that engine did not run.
const line = (what, chromium, webkit, target) => {
  const shown = (engine, figure) => (figure ? `${engine} ${figure.text}` : `${engine} -`);
  const ok = (figure) => (figure ? (figure.ok ? "yes" : "no") : "-");
  console.log(
    `${what} | ${shown("Chromium", chromium)} | ${shown("WebKitGTK", webkit)} | target ${target} | within target: ${ok(chromium)} / ${ok(webkit)} | load ${load()}`,
  );
};

// Sends UDP datagrams to 192.168.77.2 from SOURCES public addresses, `rate` per second (0: as
// fast as it can), until killed.
const SENDER = `
const dgram = require("node:dgram");
const [rate, sources] = process.argv.slice(1).map(Number);
const sockets = [];
for (let i = 0; i < sources; i += 1) {
  const socket = dgram.createSocket("udp4");
  socket.bind({ address: "203.0." + Math.floor(i / 250) + "." + ((i % 250) + 1) });
  sockets.push(socket);
}
const payload = Buffer.alloc(48, 7);
let sent = 0;
let port = 1000;
function burst(count) {
  for (let i = 0; i < count; i += 1) {
    port = port >= 60000 ? 1000 : port + 1;
    sockets[sent % sockets.length].send(payload, port, "192.168.77.2");
    sent += 1;
  }
}
if (rate > 0) {
  const start = Date.now();
  setInterval(() => burst(Math.floor(((Date.now() - start) / 1000) * rate) - sent), 5);
} else {
  setInterval(() => burst(400), 1);
}
`;

function start_sender(netns, rate) {
  return spawn(ip_program, ["netns", "exec", netns, process.execPath, "-e", SENDER, String(rate), String(SOURCES)], {
    stdio: "ignore",
  });
}

function wait_for_port(child) {
  return new Promise((done, fail) => {
    let output = "";
    const timer = setTimeout(() => fail(new Error(`the bridge did not start: ${output}`)), 30000);
    child.stdout.on("data", (chunk) => {
      output += chunk.toString();
      const match = /listening on http:\/\/127\.0\.0\.1:(\d+)\//.exec(output);
      if (match) {
        clearTimeout(timer);
        done(Number(match[1]));
      }
    });
  });
}

const tag = `lkbench-${process.pid}`;
const app_ns = `${tag}-app`;
const net_ns = `${tag}-net`;
const work = mkdtempSync(join(tmpdir(), "larkspan-live-bench-"));
const children = [];
let browser;

async function cleanup() {
  await browser?.close().catch(() => undefined);
  for (const child of children) child.kill("SIGKILL");
  for (const name of [app_ns, net_ns]) spawnSync(ip_program, ["netns", "del", name]);
  rmSync(work, { recursive: true, force: true });
}

function make_namespaces() {
  for (const name of [app_ns, net_ns]) {
    ip("netns", "add", name);
    ip("-n", name, "link", "set", "lo", "up");
  }
  ip("-n", app_ns, "link", "add", "veth0", "type", "veth", "peer", "name", "veth1", "netns", net_ns);
  ip("-n", app_ns, "addr", "add", "192.168.77.2/24", "dev", "veth0");
  ip("-n", app_ns, "link", "set", "veth0", "up");
  ip("-n", app_ns, "route", "add", "default", "via", "192.168.77.1");
  ip("-n", net_ns, "addr", "add", "192.168.77.1/24", "dev", "veth1");
  ip("-n", net_ns, "link", "set", "veth1", "up");
  const batch = join(work, "addresses");
  const lines = [];
  for (let i = 0; i < SOURCES; i += 1) lines.push(`addr add 203.0.${Math.floor(i / 250)}.${(i % 250) + 1}/32 dev lo`);
  writeFileSync(batch, lines.join("\n") + "\n");
  ip("-n", net_ns, "-batch", batch);
  // The far side's replies (port unreachable) would double the rows; they are left out.
  ip("netns", "exec", app_ns, "sysctl", "-q", "-w", "net.ipv4.icmp_ratelimit=100000");
}

// The packet count of the capture status line ("Capturing · 12,345 packets").
async function packets(page) {
  const text = await page
    .getByText(/^(Capturing|Stopped) · /)
    .first()
    .textContent();
  return Number(/· ([\d,.\s]+) packets/.exec(text)[1].replace(/[^\d]/g, ""));
}

// The rows the table holds: the count on the All Traffic tab.
// The rows the table holds: the count on the All Traffic tab (null where the tab is not shown).
async function table_rows(page) {
  const tab = page.getByRole("tab", { name: /^All Traffic/ });
  if ((await tab.count()) === 0) return null;
  return Number((await tab.textContent()).replace(/[^\d]/g, ""));
}

const TRACE_CATEGORIES = [
  "devtools.timeline",
  "disabled-by-default-devtools.timeline",
  "disabled-by-default-devtools.timeline.invalidationTracking",
  "disabled-by-default-devtools.timeline.layers",
  "disabled-by-default-cc.debug",
  "disabled-by-default-blink.invalidation",
  "blink",
  "cc",
  "viz",
  "gpu",
  "benchmark",
];

// What the trace shows of the painting: raster tiles per frame that rastered any, and what the
// most common frame invalidated and why (the engine's own names for the objects).
function trace_summary(file, { every_frame = false } = {}) {
  const events = JSON.parse(readFileSync(file, "utf8")).traceEvents;
  const tiles = new Map();
  for (const event of events) {
    if (event.name !== "RasterTask") continue;
    const frame = event.args.tileData.sourceFrameNumber;
    tiles.set(frame, (tiles.get(frame) ?? 0) + 1);
  }
  const invalidations = events
    .filter((event) => event.name === "InvalidateDisplayItemClient")
    .sort((a, b) => a.ts - b.ts);
  // Invalidations of one frame come together; a pause of 20 ms starts the next frame's.
  const frames = [];
  let last = -Infinity;
  for (const event of invalidations) {
    if (event.ts - last > 20000) frames.push([]);
    frames.at(-1).push(`${event.args.reason} ${event.args.client.slice(0, 80)}`);
    last = event.ts;
  }
  const counts = (values) => [...values].reduce((map, value) => map.set(value, (map.get(value) ?? 0) + 1), new Map());
  const [typical] = [...counts(frames.map((frame) => frame.join("\n")))].sort((a, b) => b[1] - a[1]);
  const rastered = [...tiles.values()];
  if (every_frame) {
    return [
      `trace: ${rastered.reduce((sum, n) => sum + n, 0)} raster tiles in ${rastered.length} frames, per frame: ${rastered.join(" ")}`,
      ...frames.flatMap((frame, index) => [
        `trace: frame ${index + 1} invalidated ${frame.length} objects:`,
        ...[...counts(frame)].slice(0, 40).map(([what, n]) => `  ${n} x ${what}`),
      ]),
    ].join("\n");
  }
  return [
    `trace: ${rastered.reduce((sum, n) => sum + n, 0)} raster tiles in ${rastered.length} frames in 5 s, per frame: ${rastered.join(" ")}`,
    `trace: ${invalidations.length} objects invalidated in ${frames.length} frames; the most common frame (${typical?.[1] ?? 0} times):`,
    ...[...counts(typical?.[0].split("\n") ?? [])].map(([what, n]) => `  ${n} x ${what}`),
  ].join("\n");
}

// The functions of a script profile that took most time on their own, with their share.
function profile_summary(profile, what) {
  const self = new Map();
  const by_id = new Map(profile.nodes.map((node) => [node.id, node]));
  const gaps = profile.timeDeltas;
  profile.samples.forEach((id, index) => {
    const { functionName, url, lineNumber } = by_id.get(id).callFrame;
    const name = `${functionName || "(anonymous)"} ${url.split("/").at(-1)}:${lineNumber + 1}`;
    self.set(name, (self.get(name) ?? 0) + (gaps[index + 1] ?? 0));
  });
  const total = [...self.values()].reduce((sum, us) => sum + us, 0);
  const top = [...self].sort((a, b) => b[1] - a[1]).slice(0, 25);
  return [
    `${what}: ${(total / 1000).toFixed(0)} ms sampled, most time on its own:`,
    ...top.map(([name, us]) => `  ${(us / 1000).toFixed(1)} ms ${name}`),
  ].join("\n");
}

// The clicks timed at each number of rows, in this order: what is clicked (a header's button by
// its column or a tab, by the text it starts with) and what shows it answered.
const CLICKS = [
  { name: "sort", control: "th button", text: "Bytes", drawn: ["th", "aria-sort", "ascending"] },
  { name: "sort_desc", control: "th button", text: "Bytes", drawn: ["th", "aria-sort", "descending"] },
  { name: "tab", control: "[role=tab]", text: "Filtered Traffic", drawn: ["[role=tab]", "aria-selected", "true"] },
  { name: "tab_back", control: "[role=tab]", text: "All Traffic", drawn: ["[role=tab]", "aria-selected", "true"] },
  { name: "unsort", control: "th button", text: "Bytes", drawn: null },
];

// The function that times one click in the page (time_click.js); the window program runs the
// same file.
const time_click_file = join(root, "bench/page/time_click.js");
const TIME_CLICK = readFileSync(time_click_file, "utf8");

async function time_clicks(page) {
  const times = {};
  for (const click of CLICKS) {
    if (click.drawn === null) {
      await page.locator(click.control, { hasText: click.text }).first().click();
      continue;
    }
    const [shown, attribute, value] = click.drawn;
    const args = { control: click.control, text: click.text, shown, attribute, value };
    times[click.name] = await page.evaluate(`(${TIME_CLICK.trim().replace(/;$/, "")})(${JSON.stringify(args)})`);
  }
  return times;
}

// Until the page's packet count has held still for two seconds.
async function wait_until_settled(page) {
  let last = -1;
  let changed = Date.now();
  while (Date.now() - changed < 2000) {
    await new Promise((done) => setTimeout(done, 250));
    const now = await packets(page);
    if (now !== last) {
      last = now;
      changed = Date.now();
    }
  }
}

async function heap_after_collection(session) {
  await session.send("HeapProfiler.collectGarbage");
  await session.send("HeapProfiler.collectGarbage");
  const { usedSize } = await session.send("Runtime.getHeapUsage");
  return usedSize;
}

async function chromium_run() {
  const data = join(work, "app.larkspan.desktop");
  mkdirSync(data, { recursive: true, mode: 0o700 });
  writeFileSync(join(data, "settings.json"), JSON.stringify({ updateCheck: false, lastAdapter: "veth0" }));
  const bridge_child = spawn(ip_program, ["netns", "exec", app_ns, bridge, "0"], {
    env: { PATH: process.env.PATH, HOME: work, XDG_DATA_HOME: work, LARK_UPDATE_URL: "https://127.0.0.1:9/u.json" },
    stdio: ["ignore", "pipe", "ignore"],
  });
  children.push(bridge_child);
  const port = await wait_for_port(bridge_child);
  const launcher = join(work, "chromium-in-netns");
  writeFileSync(launcher, `#!/bin/sh\nexec ${ip_program} netns exec '${app_ns}' '${browser_program}' "$@"\n`);
  chmodSync(launcher, 0o700);
  browser = await chromium.launch({
    executablePath: launcher,
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
  });
  const page = await (await browser.newContext({ viewport: { width: 1100, height: 720 } })).newPage();
  const session = await page.context().newCDPSession(page);
  await page.goto(`http://127.0.0.1:${port}/`);
  await page.getByRole("button", { name: "Start capture" }).waitFor();
  await page.getByText("veth0 (connected)").first().waitFor();

  // The frame counter; the same page without a capture, for ten seconds, is the reference that
  // shows what the machine's load alone leaves of the frame rate.
  await page.evaluate(() => {
    const counter = { frames: 0 };
    window.__frames = counter;
    const tick = () => {
      counter.frames += 1;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  const frames = () => page.evaluate(() => window.__frames.frames);
  const idle_start = Date.now();
  const idle_frames = await frames();
  await new Promise((done) => setTimeout(done, 10000));
  const idle_fps = ((await frames()) - idle_frames) / ((Date.now() - idle_start) / 1000);

  // 1. Steady capture with the packet table shown.
  await page.getByRole("button", { name: "Start capture" }).click();
  await page.getByRole("button", { name: "Stop capture" }).waitFor();
  await page.getByRole("button", { name: "Show traffic" }).click();
  await page.getByRole("tab", { name: /All Traffic/ }).click();
  const sender = start_sender(net_ns, RATE);
  children.push(sender);
  const started = Date.now();
  const frames_at_start = await frames();
  const packets_at_start = await packets(page);
  let most_rows_in_page = 0;
  // LARKSPAN_LIVE_PROFILE=<file>: the page's script profile (Chrome's .cpuprofile) over ten
  // seconds of the capture, for a look at what the page does per frame and per poll; with
  // LARKSPAN_LIVE_TRACE=<file> also five seconds of the engine's trace (paint, raster, drawing, the
  // layer tree and what invalidated each painted object), summed up on standard error: the raster
  // tiles of each frame, and the objects the most common frame invalidated, with the reason.
  const profile_file = process.env.LARKSPAN_LIVE_PROFILE;
  if (profile_file) {
    await new Promise((done) => setTimeout(done, 3000));
    await session.send("Profiler.enable");
    await session.send("Profiler.setSamplingInterval", { interval: 200 });
    await session.send("Profiler.start");
    await new Promise((done) => setTimeout(done, 10000));
    const { profile } = await session.send("Profiler.stop");
    writeFileSync(profile_file, JSON.stringify(profile));
    if (process.env.LARKSPAN_LIVE_TRACE) {
      await browser.startTracing(page, {
        path: process.env.LARKSPAN_LIVE_TRACE,
        categories: TRACE_CATEGORIES,
      });
      await new Promise((done) => setTimeout(done, 5000));
      await browser.stopTracing();
      console.error(trace_summary(process.env.LARKSPAN_LIVE_TRACE));
    }
  }
  while (Date.now() - started < seconds * 1000) {
    await new Promise((done) => setTimeout(done, 1000));
    const drawn = await page.evaluate(
      () => document.querySelectorAll("table[aria-label='Captured packets'] tr").length,
    );
    most_rows_in_page = Math.max(most_rows_in_page, drawn);
  }
  const elapsed = (Date.now() - started) / 1000;
  const fps = ((await frames()) - frames_at_start) / elapsed;
  const received = (await packets(page)) - packets_at_start;

  // The click on Stop, timed in the page from the click: the first frame that shows the button
  // busy (the click answered), and the first that shows the Start button again (stopped).
  // LARKSPAN_LIVE_STOP_TRACE=<file>: the engine's trace around the click on Stop, summed up on
  // standard error as above, with every frame's invalidations (the first is the trace's own start).
  const stop_trace = process.env.LARKSPAN_LIVE_STOP_TRACE;
  if (stop_trace) {
    await browser.startTracing(page, { path: stop_trace, categories: TRACE_CATEGORIES });
    await new Promise((done) => setTimeout(done, 1000));
  }
  const { answered_ms, stop_ms, request } = await page.evaluate(
    () =>
      new Promise((done) => {
        const find = (text) => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === text);
        const stop = find("Stop capture");
        // The polls have filled the page's list of request timings; the stop's must fit.
        performance.clearResourceTimings();
        const clicked = performance.now();
        let answered = null;
        const watch = () => {
          const now = performance.now() - clicked;
          if (
            answered === null &&
            (find("Stop capture")?.getAttribute("aria-busy") === "true" || find("Start capture"))
          ) {
            answered = now;
          }
          if (find("Start capture")) {
            // Where the time went: when the stop request left the page and when its answer arrived.
            const entry = performance
              .getEntriesByType("resource")
              .findLast((e) => e.name.endsWith("/ipc/stop_capture"));
            const request = entry && { sent_ms: entry.requestStart - clicked, answer_ms: entry.responseEnd - clicked };
            done({ answered_ms: answered, stop_ms: now, request });
          } else requestAnimationFrame(watch);
        };
        stop.click();
        requestAnimationFrame(watch);
      }),
  );
  sender.kill("SIGKILL");
  if (stop_trace) {
    // The stop's rows are handed on after the frame that shows it stopped.
    await new Promise((done) => setTimeout(done, 1000));
    await browser.stopTracing();
    console.error(trace_summary(stop_trace, { every_frame: true }));
  }
  if (request) {
    const ms = (value) => `${value.toFixed(0)} ms`;
    console.error(
      `Chromium stop: request sent ${ms(request.sent_ms)}, answered ${ms(request.answer_ms)}, shown ${ms(stop_ms)} after the click`,
    );
  }
  const figures = { idle_fps, fps, elapsed, received, most_rows_in_page, answered_ms, stop_ms, memory: [] };

  // 2. Memory per row in the engine.
  await page.getByRole("button", { name: "Start capture" }).click();
  await page.getByRole("button", { name: "Stop capture" }).waitFor();
  const base_rows = await packets(page);
  const base_heap = await heap_after_collection(session);
  let flood = start_sender(net_ns, 0);
  children.push(flood);
  for (const mark of row_marks) {
    const limit = Date.now() + 30 * 60 * 1000;
    let rows = 0;
    while ((rows = (await packets(page)) - base_rows) < mark && Date.now() < limit) {
      await new Promise((done) => setTimeout(done, 1000));
    }
    const heap = await heap_after_collection(session);
    rows = (await table_rows(page)) ?? rows;
    const per_row = (heap - base_heap) / Math.max(1, rows);
    const drawn = await page.evaluate(
      () => document.querySelectorAll("table[aria-label='Captured packets'] tr").length,
    );
    flood.kill("SIGKILL");
    await wait_until_settled(page);
    // LARKSPAN_LIVE_CLICK_PROFILE=<file>: the page's script profile over the timed clicks at each
    // number of rows (<file>.<rows>.cpuprofile), and the functions that took most time on its own
    // summed up on standard error.
    const click_profile = process.env.LARKSPAN_LIVE_CLICK_PROFILE;
    if (click_profile) {
      await session.send("Profiler.enable");
      await session.send("Profiler.setSamplingInterval", { interval: 100 });
      await session.send("Profiler.start");
    }
    const clicks = await time_clicks(page);
    if (click_profile) {
      const { profile } = await session.send("Profiler.stop");
      writeFileSync(`${click_profile}.${mark}.cpuprofile`, JSON.stringify(profile));
      console.error(profile_summary(profile, `Chromium clicks at ${mark} rows`));
    }
    figures.memory.push({ rows, per_row, drawn, clicks: { ...clicks, rows: (await table_rows(page)) ?? rows } });
    flood = start_sender(net_ns, 0);
    children.push(flood);
  }
  flood.kill("SIGKILL");
  await page.getByRole("button", { name: "Stop capture" }).click();
  await browser.close();
  browser = undefined;
  bridge_child.kill("SIGKILL");
  return figures;
}

// The same steps in the real window; the program says when to send (see window_live_view.cpp).
async function window_run() {
  if (!existsSync(window_program)) return null;
  const home = join(work, "window");
  const data = join(home, "app.larkspan.desktop");
  mkdirSync(data, { recursive: true, mode: 0o700 });
  writeFileSync(join(data, "settings.json"), JSON.stringify({ updateCheck: false, lastAdapter: "veth0" }));
  const with_xvfb = join(root, "tests/window/with_xvfb.sh");
  const child = spawn(
    ip_program,
    ["netns", "exec", app_ns, "bash", with_xvfb, window_program, String(seconds), row_marks.join(",")],
    {
      env: {
        PATH: process.env.PATH,
        HOME: home,
        XDG_DATA_HOME: home,
        LARK_UPDATE_URL: "https://127.0.0.1:9/u.json",
        LARK_CITY_DB_URL: "https://127.0.0.1:9",
        LARKSPAN_TIME_CLICK_JS: time_click_file,
      },
      stdio: ["ignore", "pipe", "inherit"],
    },
  );
  children.push(child);
  const figures = { memory: [] };
  let sender = null;
  for await (const text of createInterface({ input: child.stdout })) {
    const [word, ...values] = text.trim().split(/\s+/);
    const numbers = values.map(Number);
    if (word === "idle_fps") figures.idle_fps = numbers[0];
    else if (word === "steady") {
      sender = start_sender(net_ns, RATE);
      children.push(sender);
    } else if (word === "capture") {
      [figures.elapsed, figures.fps, figures.most_rows_in_page, figures.received] = numbers;
    } else if (word === "stop") {
      [figures.answered_ms, figures.stop_ms] = numbers;
      sender?.kill("SIGKILL");
    } else if (word === "flood") {
      sender = start_sender(net_ns, 0);
      children.push(sender);
    } else if (word === "hold") {
      sender?.kill("SIGKILL");
      sender = null;
    } else if (word === "memory") {
      // The heap's figure after the full collection, else (none could be made) the resident one.
      const collected = numbers[4] === 1;
      figures.memory.push({
        rows: numbers[0],
        per_row: collected ? numbers[3] : numbers[1],
        resident: numbers[1],
        drawn: numbers[2],
        uncollected: !collected,
      });
    } else if (word === "clicks") {
      // After its memory line: rows, then the milliseconds of each timed click in CLICKS' order.
      const timed = CLICKS.filter((click) => click.drawn !== null);
      const clicks = { rows: numbers[0] };
      timed.forEach((click, index) => (clicks[click.name] = numbers[index + 1]));
      if (figures.memory.length > 0) figures.memory.at(-1).clicks = clicks;
    } else if (word === "done") sender?.kill("SIGKILL");
  }
  sender?.kill("SIGKILL");
  return figures.fps === undefined ? null : figures;
}

function print(chromium, webkit) {
  const both = (figure) => [chromium && figure(chromium), webkit && figure(webkit)];
  const rate = (f) => `${Math.round(f.received / f.elapsed)}/s received`;
  line(
    `live capture ${seconds} s at ${RATE} packets/s: frames per second (the idle page's beside it)`,
    ...both((f) => ({ text: `${f.fps.toFixed(1)} (idle ${f.idle_fps.toFixed(1)}, ${rate(f)})`, ok: f.fps >= 50 })),
    ">= 50",
  );
  line(
    "table rows in the page while capturing (most)",
    ...both((f) => ({ text: String(f.most_rows_in_page), ok: f.most_rows_in_page <= 300 })),
    "a few hundred (<= 300)",
  );
  line(
    "click on Stop answered (the button busy)",
    ...both((f) => ({ text: `${f.answered_ms.toFixed(0)} ms at ${f.received} rows`, ok: f.answered_ms <= 100 })),
    "<= 100 ms",
  );
  line(
    "click on Stop to the view showing it stopped",
    ...both((f) => ({ text: `${f.stop_ms.toFixed(0)} ms at ${f.received} rows`, ok: f.stop_ms <= 100 })),
    "<= 100 ms",
  );
  row_marks.forEach((_mark, index) => {
    const at = (f) => f.memory[index];
    const resident = (m) =>
      m.resident !== undefined && m.resident !== m.per_row ? ` (web process resident ${m.resident.toFixed(0)})` : "";
    const uncollected = (m) => (m.uncollected ? " resident only, no full collection could be made" : "");
    line(
      "engine memory per row held (heap after a full collection; WebKitGTK's from the engine's log)",
      ...both(
        (f) =>
          at(f) && {
            text: `${at(f).per_row.toFixed(0)} bytes${uncollected(at(f))}${resident(at(f))} at ${at(f).rows} rows`,
            ok: at(f).per_row < 400,
          },
      ),
      "< 400 bytes",
    );
    const click_line = (what, name) =>
      line(
        what,
        ...both((f) => {
          const clicks = at(f)?.clicks;
          if (!clicks || clicks[name] === undefined) return null;
          const ms = clicks[name];
          return {
            text: `${ms < 0 ? "no answer in 30 s" : `${ms.toFixed(0)} ms`} at ${clicks.rows} rows`,
            ok: ms >= 0 && ms < 250,
          };
        }),
        "< 250 ms",
      );
    click_line("header click (Bytes) to the table sorted, ascending, drawn", "sort");
    click_line("header click (Bytes) to the table sorted, descending, drawn", "sort_desc");
    click_line("tab click to Filtered Traffic (sorted) drawn", "tab");
    click_line("tab click back to All Traffic (sorted) drawn", "tab_back");
    line(
      `table rows in the page at the rows above`,
      ...both((f) => at(f) && { text: `${at(f).drawn} at ${at(f).rows} rows`, ok: at(f).drawn <= 300 }),
      "a few hundred (<= 300)",
    );
  });
}

async function main() {
  if (process.getuid?.() !== 0) throw new Error("the live view benchmark needs root for its network namespaces");
  make_namespaces();
  const chromium = await chromium_run();
  const webkit = await window_run();
  if (webkit === null) console.log("(the real window did not run: build window_live_view and install Xvfb)");
  print(chromium, webkit);
}

try {
  await main();
} finally {
  await cleanup();
}
