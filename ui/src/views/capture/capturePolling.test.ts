import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PacketSummary } from "../../native/commands";
import { deferred } from "../../native/testing/fakeNative";
import { after_next_frame, CapturePoller, HIDDEN_PAGE_WAIT_MS, type PollReply } from "./capturePolling";

function rows(...ids: number[]): PacketSummary[] {
  return ids.map((id) => ({
    id,
    time: id,
    src: "10.0.0.1",
    dst: "8.8.8.8",
    srcPort: 1,
    dstPort: 2,
    protocol: "UDP",
    length: 1,
    head: "",
  }));
}

describe("the poll loop", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  function setup() {
    const polls: ReturnType<typeof deferred<PollReply>>[] = [];
    const stops: ReturnType<typeof deferred<PacketSummary[]>>[] = [];
    const received: number[] = [];
    const ended: (string | null)[] = [];
    const order: string[] = [];
    // The view's frames after a stop: each stop's rows wait for one.
    const frames: ReturnType<typeof deferred<void>>[] = [];
    const draw = async () => {
      await vi.advanceTimersByTimeAsync(0);
      for (const frame of frames.splice(0)) frame.resolve();
      await vi.advanceTimersByTimeAsync(0);
    };
    const poller = new CapturePoller(
      {
        poll: () => {
          order.push("poll");
          const reply = deferred<PollReply>();
          polls.push(reply);
          return reply.promise;
        },
        stop: () => {
          order.push("stop");
          const reply = deferred<PacketSummary[]>();
          stops.push(reply);
          return reply.promise;
        },
      },
      {
        rows: (batch) => received.push(...batch.map((row) => row.id)),
        ended: (error) => ended.push(error),
        stop_drawn: () => {
          const frame = deferred<void>();
          frames.push(frame);
          return frame.promise;
        },
      },
    );
    return { poller, polls, stops, received, ended, order, draw };
  }

  it("polls every 150 ms after the previous reply, never two at once", async () => {
    const { poller, polls, received } = setup();
    poller.start();
    await vi.advanceTimersByTimeAsync(149);
    expect(polls.length).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(polls.length).toBe(1);
    await vi.advanceTimersByTimeAsync(1000);
    expect(polls.length).toBe(1);
    polls[0]!.resolve({ rows: rows(1, 2), running: true, error: null });
    await vi.advanceTimersByTimeAsync(150);
    expect(polls.length).toBe(2);
    expect(received).toEqual([1, 2]);
    poller.dispose();
  });

  it("a stop goes out beside the poll in flight and settles on its answer; its rows still follow the poll's", async () => {
    const { poller, polls, stops, received, order, draw } = setup();
    poller.start();
    await vi.advanceTimersByTimeAsync(150);
    let answered = false;
    const stopped = poller.stop().then(() => {
      answered = true;
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(order).toEqual(["poll", "stop"]);
    // The stop answers first: the view may show it stopped, but its rows wait for the poll's.
    stops[0]!.resolve(rows(4, 5));
    await stopped;
    expect(answered).toBe(true);
    expect(received).toEqual([]);
    polls[0]!.resolve({ rows: rows(1, 2, 3), running: true, error: null });
    await draw();
    await poller.settled();
    await vi.advanceTimersByTimeAsync(1000);
    expect(received).toEqual([1, 2, 3, 4, 5]);
    expect(order).toEqual(["poll", "stop"]);
  });

  it("a stop with no poll in flight hands on its rows once the view has drawn it, and a failed stop says why", async () => {
    const { poller, stops, received, order, draw } = setup();
    poller.start();
    const stopped = poller.stop();
    stops[0]!.resolve(rows(1));
    await stopped;
    // The view draws the capture stopped before it counts the stop's rows.
    await vi.advanceTimersByTimeAsync(1000);
    expect(received).toEqual([]);
    await draw();
    await poller.settled();
    expect(received).toEqual([1]);
    poller.start();
    const failed = poller.stop();
    stops[1]!.reject(new Error("capture state is locked"));
    await expect(failed).rejects.toThrow("capture state is locked");
    await poller.settled();
    await vi.advanceTimersByTimeAsync(1000);
    expect(order).toEqual(["stop", "stop"]);
  });

  it("a capture that failed while a stop waited still reports its error", async () => {
    const { poller, polls, stops, received, ended, order, draw } = setup();
    poller.start();
    await vi.advanceTimersByTimeAsync(150);
    const stopped = poller.stop();
    polls[0]!.resolve({ rows: rows(1), running: false, error: "libpcap error: gone" });
    await vi.advanceTimersByTimeAsync(0);
    stops[0]!.resolve(rows(2));
    await stopped;
    await draw();
    await poller.settled();
    expect(received).toEqual([1, 2]);
    expect(ended).toEqual(["libpcap error: gone"]);
    expect(order).toEqual(["poll", "stop"]);
  });

  it("ends on a reply that says the capture stopped, with its error", async () => {
    const { poller, polls, received, ended } = setup();
    poller.start();
    await vi.advanceTimersByTimeAsync(150);
    polls[0]!.resolve({ rows: rows(7), running: false, error: "libpcap error: gone" });
    await vi.advanceTimersByTimeAsync(1000);
    expect(received).toEqual([7]);
    expect(ended).toEqual(["libpcap error: gone"]);
    expect(polls.length).toBe(1);
    expect(poller.polling).toBe(false);
  });

  it("ends on a failing poll with its text", async () => {
    const { poller, polls, ended } = setup();
    poller.start();
    await vi.advanceTimersByTimeAsync(150);
    polls[0]!.reject(new Error("capture state is locked"));
    await vi.advanceTimersByTimeAsync(1000);
    expect(ended).toEqual(["capture state is locked"]);
    expect(polls.length).toBe(1);
  });
});

describe("after_next_frame", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it.each([
    ["a drawn frame", true, 0],
    ["a hidden page, which draws none", false, HIDDEN_PAGE_WAIT_MS],
  ])("settles after %s", async (_case, draws, wait) => {
    const frames: (() => void)[] = [];
    vi.stubGlobal("requestAnimationFrame", (callback: () => void) => frames.push(callback));
    let settled = false;
    void after_next_frame().then(() => {
      settled = true;
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(false);
    if (draws) frames.shift()!();
    await vi.advanceTimersByTimeAsync(Math.max(0, wait - 1));
    expect(settled).toBe(draws);
    await vi.advanceTimersByTimeAsync(1);
    expect(settled).toBe(true);
  });
});
