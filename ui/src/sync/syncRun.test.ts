import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { install_fake_backend, install_store, json_response, stored_session } from "../account/testing";
import { SyncError } from "../account/request";
import { forget_refresh_for_tests } from "../account/session";
import { EVENT_IP_STORAGE_EDITED, STORE_CLOUD_SESSION, fire_page_event } from "../native/names";
import { start_auto_sync, sync_now } from "./syncRun";

async function settle() {
  for (let i = 0; i < 50; i += 1) await Promise.resolve();
}

beforeEach(() => {
  forget_refresh_for_tests();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("sync_now", () => {
  it("hands every caller during a run that same run, then starts afresh", async () => {
    install_store({ [STORE_CLOUD_SESSION]: stored_session() });
    const seen = install_fake_backend(() => json_response(503, { message: "Down for a moment." }));
    const first = sync_now();
    expect(sync_now()).toBe(first);
    await expect(first).rejects.toThrow(new SyncError("Down for a moment."));
    expect(seen).toHaveLength(1);
    await expect(sync_now()).rejects.toThrow("Down for a moment.");
    expect(seen).toHaveLength(2);
  });

  it("signed out, fails with the not-signed-in text and sends nothing", async () => {
    install_store();
    const seen = install_fake_backend(() => json_response(200, []));
    await expect(sync_now()).rejects.toThrow("You are not signed in.");
    expect(seen).toEqual([]);
  });
});

describe("start_auto_sync", () => {
  it("ticks at 1,500 ms, every 300,000 ms, and 3,000 ms after the last of a burst of edits", async () => {
    vi.useFakeTimers();
    install_store({ [STORE_CLOUD_SESSION]: stored_session({ expiresAt: Date.now() + 86_400_000 }) });
    install_fake_backend(() => json_response(500, "not json"));
    const reports: unknown[] = [];
    const stop = start_auto_sync((outcome) => reports.push(outcome));

    await vi.advanceTimersByTimeAsync(1_499);
    await settle();
    expect(reports).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    await settle();
    expect(reports).toEqual([new SyncError("The sync server answered with status 500.")]);

    fire_page_event(EVENT_IP_STORAGE_EDITED);
    await vi.advanceTimersByTimeAsync(2_000);
    fire_page_event(EVENT_IP_STORAGE_EDITED);
    await vi.advanceTimersByTimeAsync(2_999);
    await settle();
    expect(reports).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    await settle();
    expect(reports).toHaveLength(2);

    await vi.advanceTimersByTimeAsync(300_000 - 1_500 - 5_000 - 1);
    await settle();
    expect(reports).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    await settle();
    expect(reports).toHaveLength(3);

    stop();
    fire_page_event(EVENT_IP_STORAGE_EDITED);
    await vi.advanceTimersByTimeAsync(600_000);
    await settle();
    expect(reports).toHaveLength(3);
  });

  it("signed out, a tick sends nothing and reports nothing", async () => {
    vi.useFakeTimers();
    install_store();
    const seen = install_fake_backend(() => json_response(200, []));
    const reports: unknown[] = [];
    const stop = start_auto_sync((outcome) => reports.push(outcome));
    await vi.advanceTimersByTimeAsync(301_500);
    await settle();
    expect(reports).toEqual([]);
    expect(seen).toEqual([]);
    stop();
  });
});
