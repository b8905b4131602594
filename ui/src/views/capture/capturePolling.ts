// The capture commands' replies, and the poll loop of a live capture.
//
// Polls are chained (the next one 150 ms after the previous reply), so at most one is in flight.
// A stop ends the loop and asks the native side to stop at once, beside a poll in flight: the
// view shows the capture stopped as soon as the stop answers. The native side hands each packet
// to one reply only, and the stop's rows are handed on after the rows of that poll, which came
// first: nothing is lost, nothing comes twice, and the order holds. They are handed on once the
// view has drawn the capture stopped, so that counting them and drawing the lists again, which
// grows with the addresses seen, never holds back the answer to the click.
import { page_commands, type PacketSummary } from "../../native/commands";
import type { PollReply } from "../../native/replies";
import type { Timers } from "./lookups";
import { browser_timers } from "./lookups";

export type { AdapterEntry, PollReply } from "../../native/replies";

// The commands the Capture view's parts are handed (tests hand them fakes).
export const capture_commands = {
  adapters: page_commands.listAdapters,
  settings: page_commands.getSettings,
  save_settings: page_commands.setSettings,
  start: (adapter: string) => page_commands.startCapture(adapter, ""),
  poll: page_commands.pollCapture,
  stop: page_commands.stopCapture,
  import_file: page_commands.importPcap,
  export_file: page_commands.exportPcap,
  countries: page_commands.geoLookup,
  details: page_commands.ipDetails,
};

export const POLL_INTERVAL_MS = 150;

export interface PollHandlers {
  rows(batch: PacketSummary[]): void;
  // The capture ended by itself (`error` from the reply) or a poll failed (`error` its text).
  ended(error: string | null): void;
  // Settles once the view has drawn what it shows after the stop answered.
  stop_drawn(): Promise<void>;
}

// Settles after the next frame has been drawn: its animation frame callbacks run just before it is
// painted, a task queued from one runs after. A hidden page draws no frames: then after a while.
export const HIDDEN_PAGE_WAIT_MS = 250;
export function after_next_frame(): Promise<void> {
  return new Promise((resolve) => {
    const hidden_page = setTimeout(resolve, HIDDEN_PAGE_WAIT_MS);
    requestAnimationFrame(() => {
      clearTimeout(hidden_page);
      setTimeout(resolve, 0);
    });
  });
}

export class CapturePoller {
  private timer: unknown = null;
  private in_flight: Promise<void> | null = null;
  private active = false;
  private disposed = false;
  // The rows of the last stop on their way to the handlers.
  private handing_on: Promise<void> = Promise.resolve();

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

  // Ends the loop and stops the capture; settles (or fails) as soon as the stop answers. Its rows
  // follow those of a poll still in flight, once the view has drawn the stop.
  async stop(): Promise<void> {
    this.halt();
    const earlier = this.in_flight;
    const reply = this.commands.stop();
    this.handing_on = reply.then(
      async (rows) => {
        if (rows.length === 0) return;
        await Promise.all([earlier?.catch(() => undefined), this.handlers.stop_drawn()]);
        this.handlers.rows(rows);
      },
      () => undefined,
    );
    await reply;
  }

  // Settles once the rows of the last stop and of the poll before it have been handed on; a new
  // capture waits for it, so no row of the last one lands in the new table.
  settled(): Promise<void> {
    return this.handing_on;
  }

  dispose(): void {
    this.disposed = true;
    this.halt();
  }
}
