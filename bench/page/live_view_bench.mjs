// The Capture view during a live capture, in a real engine: the page from the test bridge in
// Debian's Chromium (playwright-core), the bridge and the browser inside a network namespace whose
// adapter receives a steady stream of UDP datagrams from a second namespace.
//
//   node bench/page/live_view_bench.mjs [SECONDS] [ROWS,ROWS...]
//
// 1. SECONDS (default 300) of capture at 2,000 packets per second with the packet table shown:
//    frames per second (requestAnimationFrame), table rows in the page, then a click on Stop and
//    the time until the view shows the capture stopped.
// 2. A second capture, datagrams as fast as the sender goes, until the page holds each number of
//    ROWS (default 100000,1000000): the engine's heap after a full collection, per row.
// Prints one line per figure: what | ours | target | within target, with the load average; the
// frame rate also gives the idle page's in the same run, what the machine's load alone leaves.
// Needs root (namespaces) and a built build/larkspan-test-bridge.
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { loadavg, tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(fileURLToPath(import.meta.url), "../../..");
const ui = join(root, "ui");
const { chromium } = createRequire(join(ui, "package.json"))("playwright-core");
const bridge = process.env.LARKSPAN_TEST_BRIDGE ?? join(root, "build/larkspan-test-bridge");
const browser_program = process.env.LARKSPAN_CHROMIUM ?? "/usr/bin/chromium";
const ip_program = "/usr/sbin/ip";

const seconds = Number(process.argv[2] ?? 300);
const row_marks = (process.argv[3] ?? "100000,1000000").split(",").map(Number);
const RATE = 2000;
const SOURCES = 64;

const ip = (...words) => execFileSync(ip_program, words, { stdio: ["ignore", "ignore", "pipe"] });
const load = () => loadavg()[0].toFixed(2);
const line = (what, ours, target, ok) =>
  console.log(`${what} | ours ${ours} | target ${target} | within target: ${ok ? "yes" : "no"} | load ${load()}`);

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

async function heap_after_collection(session) {
  await session.send("HeapProfiler.collectGarbage");
  await session.send("HeapProfiler.collectGarbage");
  const { usedSize } = await session.send("Runtime.getHeapUsage");
  return usedSize;
}

async function main() {
  if (process.getuid?.() !== 0) throw new Error("the live view benchmark needs root for its network namespaces");
  make_namespaces();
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
  const { answered_ms, stop_ms } = await page.evaluate(
    () =>
      new Promise((done) => {
        const find = (text) => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === text);
        const stop = find("Stop capture");
        const clicked = performance.now();
        let answered = null;
        const watch = () => {
          const now = performance.now() - clicked;
          if (answered === null && (find("Stop capture")?.getAttribute("aria-busy") === "true" || find("Start capture"))) {
            answered = now;
          }
          if (find("Start capture")) done({ answered_ms: answered, stop_ms: now });
          else requestAnimationFrame(watch);
        };
        stop.click();
        requestAnimationFrame(watch);
      }),
  );
  sender.kill("SIGKILL");
  line(
    `live capture ${Math.round(elapsed)} s at ${RATE} packets/s (${Math.round(received / elapsed)}/s received): frames per second (the idle page: ${idle_fps.toFixed(1)})`,
    fps.toFixed(1),
    ">= 50",
    fps >= 50,
  );
  line(
    "table rows in the page while capturing (most)",
    String(most_rows_in_page),
    "a few hundred (<= 300)",
    most_rows_in_page <= 300,
  );
  line(`click on Stop answered (the button busy), ${received} rows`, `${answered_ms.toFixed(0)} ms`, "<= 100 ms", answered_ms <= 100);
  line(`click on Stop to the view showing it stopped, ${received} rows`, `${stop_ms.toFixed(0)} ms`, "<= 100 ms", stop_ms <= 100);

  // 2. Memory per row in the engine.
  await page.getByRole("button", { name: "Start capture" }).click();
  await page.getByRole("button", { name: "Stop capture" }).waitFor();
  const base_rows = await packets(page);
  const base_heap = await heap_after_collection(session);
  const flood = start_sender(net_ns, 0);
  children.push(flood);
  for (const mark of row_marks) {
    const limit = Date.now() + 30 * 60 * 1000;
    let rows = 0;
    while ((rows = (await packets(page)) - base_rows) < mark && Date.now() < limit) {
      await new Promise((done) => setTimeout(done, 1000));
    }
    const heap = await heap_after_collection(session);
    const per_row = (heap - base_heap) / Math.max(1, rows);
    line(`engine heap per row at ${rows} rows (Chromium)`, `${per_row.toFixed(0)} bytes`, "< 400 bytes", per_row < 400);
    const drawn = await page.evaluate(() => document.querySelectorAll("table[aria-label='Captured packets'] tr").length);
    line(`table rows in the page at ${rows} rows`, String(drawn), "a few hundred (<= 300)", drawn <= 300);
  }
  flood.kill("SIGKILL");
  await page.getByRole("button", { name: "Stop capture" }).click();
}

try {
  await main();
} finally {
  await cleanup();
}
