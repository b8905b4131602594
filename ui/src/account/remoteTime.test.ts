import { describe, expect, it } from "vitest";
import { remote_time } from "./remoteTime";

describe("remote_time", () => {
  it.each([
    ["2026-12-13T19:56:08.123Z", Date.UTC(2026, 11, 13, 19, 56, 8, 123)],
    ["2026-12-13T19:56:08.123456+00:00", Date.UTC(2026, 11, 13, 19, 56, 8, 123)],
    ["2026-12-13T20:56:08+01:00", Date.UTC(2026, 11, 13, 19, 56, 8)],
    ["not a date", 0],
    [12, 0],
    [null, 0],
  ])("%s", (text, ms) => {
    expect(remote_time(text)).toBe(ms);
  });
});
