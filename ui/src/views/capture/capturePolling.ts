// The capture commands' replies, and the poll loop of a live capture.
//
// Polls are chained (the next one 150 ms after the previous reply), so at most one is in flight.
// A stop first ends the loop and waits for that poll's rows, and only then asks the native side
// to stop: the stop reply's rows always come after every polled row, and no poll reply is
// handed on after the stop.
import { page_commands, type PacketSummary } from "../../native/commands";
import type { Country, IpDetails } from "./lookups";
import type { ImportReply } from "./exports";
import type { Timers } from "./lookups";
import { browser_timers } from "./lookups";

export interface AdapterEntry {
  name: string;
  description: string;
  connected: boolean;
}

export interface PollReply {
  rows: PacketSummary[];
  running: boolean;
  error: string | null;
}

export const capture_commands = {
  adapters: () => page_commands.listAdapters() as Promise<AdapterEntry[]>,
  settings: page_commands.getSettings,
  save_settings: page_commands.setSettings,
  start: (adapter: string) => page_commands.startCapture(adapter, ""),
  poll: () => page_commands.pollCapture() as Promise<PollReply>,
  stop: () => page_commands.stopCapture() as Promise<PacketSummary[]>,
  import_file: (data: string) => page_commands.importPcap(data) as Promise<ImportReply>,
  export_file: page_commands.exportPcap,
  countries: (ips: string[]) => page_commands.geoLookup(ips) as Promise<Record<string, Country>>,
  details: (ips: string[]) => page_commands.ipDetails(ips) as Promise<IpDetails[]>,
};

export const POLL_INTERVAL_MS = 150;

export interface PollHandlers {
  rows(batch: PacketSummary[]): void;
  // The capture ended by itself (`error` from the reply) or a poll failed (`error` its text).
  ended(error: string | null): void;
}

export class CapturePoller {
  private timer: unknown = null;
  private in_flight: Promise<void> | null = null;
  private active = false;
  private disposed = false;

  constructor(
    private readonly commands: { poll(): Promise<PollReply>; stop(): Promise<PacketSummary[]> },
    private readonly handlers: PollHandlers,
    private readonly timers: Timers = browser_timers,
  ) {}

  get polling(): boolean {
    return this.active;
  }

  start(): void {
    this.halt();
    this.disposed = false;
    this.active = true;
    this.schedule();
  }

  private schedule(): void {
    this.timer = this.timers.set_timeout(() => {
      this.timer = null;
      this.in_flight = this.poll_once().finally(() => {
        this.in_flight = null;
      });
    }, POLL_INTERVAL_MS);
  }

  private async poll_once(): Promise<void> {
    let reply: PollReply;
    try {
      reply = await this.commands.poll();
    } catch (failure) {
      if (!this.active || this.disposed) return;
      this.active = false;
      this.handlers.ended(failure instanceof Error ? failure.message : String(failure));
      return;
    }
    if (this.disposed) return;
    // A stop that began meanwhile still takes these rows: they came before its own.
    if (reply.rows.length > 0) this.handlers.rows(reply.rows);
    // The end of the capture is told also while a stop waits for this reply, so its error is
    // not lost.
    if (!reply.running) {
      this.active = false;
      this.handlers.ended(typeof reply.error === "string" ? reply.error : null);
      return;
    }
    if (this.active) this.schedule();
  }

  private halt(): void {
    this.active = false;
    if (this.timer !== null) this.timers.clear_timeout(this.timer);
    this.timer = null;
  }

  // Ends the loop, waits for a poll in flight, then stops the capture and hands on its rows.
  async stop(): Promise<void> {
    this.halt();
    if (this.in_flight) await this.in_flight;
    const rows = await this.commands.stop();
    if (rows.length > 0) this.handlers.rows(rows);
  }

  dispose(): void {
    this.disposed = true;
    this.halt();
  }
}
