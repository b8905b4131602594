// End-to-end harness: the real native side (larkspan-test-bridge, which serves the packed page
// and answers commands through the real dispatcher) and Debian's Chromium driven by
// playwright-core.
//
//   const app = await start_app({ settings: { updateCheck: true, lastAdapter: "eth0" } });
//   await app.page.getByRole("button", { name: "Settings" }).click();
//   ...
//   await app.close();
//
// Each app gets a fresh data folder (XDG_DATA_HOME in a new temporary folder). Environment:
//   LARKSPAN_TEST_BRIDGE     path of larkspan-test-bridge (default: ../build/larkspan-test-bridge)
//   LARKSPAN_SCREENSHOT_DIR  where screenshot() writes (default: the bridge's folder)
//   LARKSPAN_CHROMIUM        the browser (default: /usr/bin/chromium)
//   LARKSPAN_E2E_PAGE        a built page folder served to the browser in place of the bridge's
//                            packed page (commands still go to the bridge), for example to check
//                            that a new test fails on the page as it was before a change
//
// A test file (or a describe block) whose tests each open their own apps calls `app_per_test()`
// once and opens them with the function it returns: every app a test opened is closed after the
// test, and the shared browser after the file.
//
// With `netns`, the bridge (and every program it starts, such as the tunnel runner) runs inside
// that network namespace, and so does a browser of the app's own, which reaches the bridge on the
// namespace's loopback.
import { spawn, type ChildProcess } from "node:child_process";
import { chmodSync, mkdtempSync, mkdirSync, rmSync, writeFileSync, readFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { afterAll, afterEach } from "vitest";

const here = dirname(fileURLToPath(import.meta.url));

export const bridge_path = process.env.LARKSPAN_TEST_BRIDGE ?? resolve(here, "../../build/larkspan-test-bridge");
export const screenshot_dir = process.env.LARKSPAN_SCREENSHOT_DIR ?? dirname(bridge_path);
const chromium_path = process.env.LARKSPAN_CHROMIUM ?? "/usr/bin/chromium";

export interface StartOptions {
  // Written as "settings.json" before the app starts.
  settings?: unknown;
  // Other files written into the data folder before the app starts: file name → JSON value.
  files?: Record<string, unknown>;
  // Files written as they are, by path relative to the data folder (for example "ipdb/city.mmdb").
  binary_files?: Record<string, Uint8Array>;
  // Extra environment for the native side (for example LARK_UPDATE_URL of a test server).
  env?: Record<string, string>;
  reduced_motion?: boolean;
  // A network namespace (made by the test, loopback up) for the bridge and the app's browser.
  netns?: string;
  // Words put before the bridge's command (for example setpriv, to start it without a right).
  bridge_prefix?: string[];
  // A browser of the app's own that draws scroll bars taking room, as the window does.
  scrollbars?: boolean;
}

export interface TestApp {
  url: string;
  data_folder: string;
  page: Page;
  context: BrowserContext;
  // Reads a JSON file of the data folder, or undefined when it does not exist.
  read_json(name: string): unknown;
  screenshot(name: string): Promise<string>;
  close(): Promise<void>;
}

let shared_browser: Promise<Browser> | undefined;

function launch_browser(executable: string, scrollbars = false): Promise<Browser> {
  return chromium.launch({
    executablePath: executable,
    headless: true,
    // Headless Chromium hides scroll bars unless asked to draw them.
    ...(scrollbars ? { ignoreDefaultArgs: ["--hide-scrollbars"] } : {}),
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      // A page answered by the test (LARKSPAN_E2E_PAGE) has no address of its own, so the
      // browser would count it as public and keep it from the loopback back-end.
      ...(process.env.LARKSPAN_E2E_PAGE
        ? ["--disable-features=LocalNetworkAccessChecks,BlockInsecurePrivateNetworkRequests"]
        : []),
    ],
  });
}

function browser(): Promise<Browser> {
  shared_browser ??= launch_browser(chromium_path);
  return shared_browser;
}

const ip_program = "/usr/sbin/ip";

// A browser that runs inside the namespace: started through a small script that enters it.
function browser_in_namespace(root: string, netns: string): Promise<Browser> {
  const script = join(root, "chromium-in-netns");
  writeFileSync(script, `#!/bin/sh\nexec ${ip_program} netns exec '${netns}' '${chromium_path}' "$@"\n`);
  chmodSync(script, 0o700);
  return launch_browser(script);
}

export async function close_browser(): Promise<void> {
  if (shared_browser) await (await shared_browser).close();
  shared_browser = undefined;
}

function wait_for_port(child: ChildProcess): Promise<number> {
  return new Promise((resolve_port, reject) => {
    let output = "";
    const timer = setTimeout(() => reject(new Error(`the bridge did not start: ${output}`)), 20000);
    child.stdout!.on("data", (chunk: Buffer) => {
      output += chunk.toString();
      const match = /listening on http:\/\/127\.0\.0\.1:(\d+)\//.exec(output);
      if (match) {
        clearTimeout(timer);
        resolve_port(Number(match[1]));
      }
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`the bridge ended with ${code}: ${output}`));
    });
  });
}

const MEDIA_TYPES: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".woff2": "font/woff2",
  ".json": "application/json",
};

// Answers the page's own files from `folder`; commands (/ipc/...) go on to the bridge.
async function serve_page_folder(context: BrowserContext, url: string, folder: string): Promise<void> {
  await context.route(
    (address) => address.href.startsWith(url) && !address.pathname.startsWith("/ipc/"),
    async (route) => {
      const path = new URL(route.request().url()).pathname;
      const file = join(folder, path === "/" ? "index.html" : decodeURIComponent(path));
      if (!existsSync(file)) return route.fulfill({ status: 404 });
      const type = MEDIA_TYPES[file.slice(file.lastIndexOf("."))] ?? "application/octet-stream";
      return route.fulfill({ status: 200, contentType: type, body: readFileSync(file) });
    },
  );
}

export async function start_app(options: StartOptions = {}): Promise<TestApp> {
  if (!existsSync(bridge_path)) throw new Error(`no test bridge at ${bridge_path}; build the project first`);
  const root = mkdtempSync(join(tmpdir(), "larkspan-e2e-"));
  const data_folder = join(root, "app.larkspan.desktop");
  mkdirSync(data_folder, { recursive: true, mode: 0o700 });
  const files = { ...(options.files ?? {}) };
  if (options.settings !== undefined) files["settings.json"] = options.settings;
  for (const [name, value] of Object.entries(files)) {
    writeFileSync(join(data_folder, name), JSON.stringify(value, null, 2), { mode: 0o600 });
  }
  for (const [name, bytes] of Object.entries(options.binary_files ?? {})) {
    mkdirSync(dirname(join(data_folder, name)), { recursive: true, mode: 0o700 });
    writeFileSync(join(data_folder, name), bytes, { mode: 0o600 });
  }
  const env: Record<string, string> = {
    PATH: process.env.PATH ?? "/usr/bin:/bin",
    HOME: root,
    XDG_DATA_HOME: root,
    // The page checks for updates at start; a test never reaches the real update server.
    LARK_UPDATE_URL: "https://127.0.0.1:9/update.json",
  };
  Object.assign(env, options.env ?? {});
  if (options.netns !== undefined && !/^[A-Za-z0-9_.-]+$/.test(options.netns)) {
    throw new Error(`not a namespace name: ${options.netns}`);
  }
  const command = [
    ...(options.netns !== undefined ? [ip_program, "netns", "exec", options.netns] : []),
    ...(options.bridge_prefix ?? []),
    bridge_path,
    "0",
  ];
  const child = spawn(command[0], command.slice(1), { env, stdio: ["ignore", "pipe", "inherit"] });
  let port: number;
  try {
    port = await wait_for_port(child);
  } catch (error) {
    child.kill("SIGKILL");
    rmSync(root, { recursive: true, force: true });
    throw error;
  }
  const url = `http://127.0.0.1:${port}/`;
  let own_browser: Browser | undefined;
  try {
    if (options.netns !== undefined) own_browser = await browser_in_namespace(root, options.netns);
    else if (options.scrollbars) own_browser = await launch_browser(chromium_path, true);
  } catch (error) {
    child.kill("SIGKILL");
    rmSync(root, { recursive: true, force: true });
    throw error;
  }
  const context = await (own_browser ?? (await browser())).newContext({
    viewport: { width: 1100, height: 720 },
    reducedMotion: options.reduced_motion ? "reduce" : "no-preference",
  });
  const other_page = process.env.LARKSPAN_E2E_PAGE;
  if (other_page) await serve_page_folder(context, url, other_page);
  const page = await context.newPage();
  await page.goto(url);
  return {
    url,
    data_folder,
    page,
    context,
    read_json(name: string) {
      const path = join(data_folder, name);
      return existsSync(path) ? JSON.parse(readFileSync(path, "utf8")) : undefined;
    },
    async screenshot(name: string) {
      const path = join(screenshot_dir, name);
      await page.screenshot({ path });
      return path;
    },
    async close() {
      await context.close();
      await own_browser?.close();
      child.kill("SIGKILL");
      rmSync(root, { recursive: true, force: true });
    },
  };
}

// The clean-up of a test's apps: `before_close` runs for each app while it still runs (its data
// folder in place), `after_close` once they are all closed.
export interface AppCleanUp {
  before_close?(app: TestApp): void | Promise<void>;
  after_close?(): void | Promise<void>;
}

export function app_per_test(clean_up: AppCleanUp = {}): (options?: StartOptions) => Promise<TestApp> {
  const apps: TestApp[] = [];
  afterEach(async () => {
    for (const app of apps.splice(0)) {
      await clean_up.before_close?.(app);
      await app.close();
    }
    await clean_up.after_close?.();
  });
  afterAll(close_browser);
  return async (options = {}) => {
    const opened = await start_app(options);
    // An app the test closes itself is no longer the clean-up's.
    const app: TestApp = {
      ...opened,
      async close() {
        const at = apps.indexOf(app);
        if (at >= 0) apps.splice(at, 1);
        await opened.close();
      },
    };
    apps.push(app);
    return app;
  };
}
