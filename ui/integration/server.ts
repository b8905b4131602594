// The real larkspan-sync-server for the client's integration tests: a fresh data folder, an
// SQLite database and an outbox in a temporary folder, a free port on 127.0.0.1.
//   LARKSPAN_SYNC_SERVER  path of the server (default: ../build/larkspan-sync-server)
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const server_path = process.env.LARKSPAN_SYNC_SERVER ?? resolve(here, "../../build/larkspan-sync-server");
export const DEV_KEY = "lk_publishable_development_loopback_key_000000";

export interface RunningServer {
  origin: string;
  outbox_links(): string[];
  stop(): Promise<void>;
}

// `prefix`: words put before the server's command (for example `ip netns exec NAME`, to serve a
// browser that runs in that namespace).
export async function start_server(extra: string[] = [], prefix: string[] = []): Promise<RunningServer> {
  const folder = mkdtempSync(join(tmpdir(), "larkspan-client-"));
  const outbox = join(folder, "outbox");
  const command = [...prefix, server_path];
  const child: ChildProcess = spawn(
    command[0]!,
    [
      ...command.slice(1),
      "--listen",
      "127.0.0.1:0",
      "--database",
      join(folder, "sync.sqlite3"),
      "--outbox",
      outbox,
      "--publishable-key",
      DEV_KEY,
      ...extra,
    ],
    { env: { XDG_DATA_HOME: folder, PATH: "/usr/bin:/bin" }, stdio: ["ignore", "pipe", "ignore"] },
  );
  const port = await new Promise<number>((ready, failed) => {
    let seen = "";
    child.stdout!.on("data", (chunk: Buffer) => {
      seen += chunk.toString();
      const match = /listening on 127\.0\.0\.1:(\d+)\n/.exec(seen);
      if (match) ready(Number(match[1]));
    });
    child.on("exit", (code) => failed(new Error(`the sync server ended with ${code}`)));
  });
  return {
    origin: `http://127.0.0.1:${port}`,
    outbox_links() {
      let names: string[] = [];
      try {
        names = readdirSync(outbox)
          .filter((name) => name.endsWith(".eml"))
          .sort();
      } catch {
        return [];
      }
      return names.map((name) => /https?:\/\/\S+/.exec(readFileSync(join(outbox, name), "utf8"))?.[0] ?? "");
    },
    async stop() {
      const ended = new Promise((done) => child.once("exit", done));
      child.kill("SIGTERM");
      await ended;
      rmSync(folder, { recursive: true, force: true });
    },
  };
}
