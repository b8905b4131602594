// Network namespaces that an end-to-end test makes for itself and removes at the end, and a
// WireGuard peer in one of them: Debian's wireguard-go configured with `wg`. Needs root and
// iproute2's `ip`.
import { execFileSync, spawn, spawnSync, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const ip_program = "/usr/sbin/ip";
const wireguard_go = "/usr/bin/wireguard-go";
const wg = "/usr/bin/wg";

// Why namespace tests cannot run here, or null when they can.
export function netns_unavailable_reason(): string | null {
  if (process.getuid?.() !== 0) return "network namespace tests need root";
  if (!existsSync(ip_program)) return "iproute2's ip is not installed";
  const probe = `lark-probe-${process.pid}`;
  if (spawnSync(ip_program, ["netns", "add", probe]).status !== 0) return "network namespaces cannot be made here";
  spawnSync(ip_program, ["netns", "del", probe]);
  return null;
}

export function wireguard_unavailable_reason(): string | null {
  for (const program of [wireguard_go, wg]) if (!existsSync(program)) return `${program} is not installed`;
  return null;
}

export function ip(...words: string[]): void {
  execFileSync(ip_program, words, { stdio: ["ignore", "ignore", "pipe"] });
}

// Runs a program inside a namespace and gives its output; throws when it fails.
export function run_in(netns: string, program: string, ...words: string[]): string {
  return execFileSync(ip_program, ["netns", "exec", netns, program, ...words], { encoding: "utf8" });
}

export class TestNamespaces {
  readonly names: string[] = [];

  // A namespace with its loopback up; names are unique to this process.
  add(name: string): string {
    const full = `lark-${process.pid}-${name}`;
    ip("netns", "add", full);
    this.names.push(full);
    ip("-n", full, "link", "set", "lo", "up");
    return full;
  }

  remove_all(): void {
    for (const name of this.names.splice(0)) spawnSync(ip_program, ["netns", "del", name]);
  }
}

export function wg_genkey(): string {
  return execFileSync(wg, ["genkey"], { encoding: "utf8" }).trim();
}

export function wg_pubkey(private_key: string): string {
  return execFileSync(wg, ["pubkey"], { input: private_key + "\n", encoding: "utf8" }).trim();
}

// wireguard-go in `netns` on `address` (a /24), listening on `port`, with one peer.
export class WireguardGoPeer {
  readonly private_key = wg_genkey();
  readonly public_key = wg_pubkey(this.private_key);
  readonly interface_name = `lkvw${process.pid % 100000}`;
  private child: ChildProcess | undefined;
  private readonly folder = mkdtempSync(join(tmpdir(), "larkspan-e2e-wg-"));

  constructor(readonly netns: string) {}

  async start(address: string, port: number, peer_public_key: string, peer_allowed: string): Promise<void> {
    this.child = spawn(ip_program, ["netns", "exec", this.netns, wireguard_go, "-f", this.interface_name], {
      env: {
        PATH: "/usr/sbin:/usr/bin:/sbin:/bin",
        WG_I_PREFER_BUGGY_USERSPACE_TO_POLISHED_KMOD: "1",
        LOG_LEVEL: "error",
      },
      stdio: "ignore",
    });
    // The interface and its control socket appear shortly after the start.
    for (let attempt = 0; ; ++attempt) {
      const shown = spawnSync(ip_program, ["netns", "exec", this.netns, wg, "show", this.interface_name]);
      if (shown.status === 0) break;
      if (attempt === 100) throw new Error("wireguard-go did not start");
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    const key_file = join(this.folder, "private.key");
    writeFileSync(key_file, this.private_key + "\n", { mode: 0o600 });
    run_in(
      this.netns,
      wg,
      "set",
      this.interface_name,
      "private-key",
      key_file,
      "listen-port",
      String(port),
      "peer",
      peer_public_key,
      "allowed-ips",
      peer_allowed,
    );
    ip("-n", this.netns, "addr", "add", address, "dev", this.interface_name);
    ip("-n", this.netns, "link", "set", this.interface_name, "up");
  }

  // The seconds since 1970 of the peer's latest handshake; 0 when there was none.
  latest_handshake(peer_public_key: string): number {
    const shown = run_in(this.netns, wg, "show", this.interface_name, "latest-handshakes");
    for (const line of shown.split("\n")) {
      const [key, time] = line.split("\t");
      if (key === peer_public_key) return Number(time);
    }
    return 0;
  }

  stop(): void {
    if (this.child?.pid !== undefined && this.child.exitCode === null) this.child.kill("SIGTERM");
    this.child = undefined;
    rmSync(`/var/run/wireguard/${this.interface_name}.sock`, { force: true });
    rmSync(this.folder, { recursive: true, force: true });
  }
}
