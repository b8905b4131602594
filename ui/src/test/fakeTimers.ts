// The views that poll are tested on fake timers: a test moves the clock on and lets React render
// what the answers brought.
import { act } from "@testing-library/react";
import { afterEach, beforeEach, vi } from "vitest";

// Fake timers in each test of the enclosing describe block, real ones again after it.
export function fake_timers_in_each_test(): void {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });
}

// Moves the fake clock on by `ms` and lets the answers and renders that sets off finish.
export async function settle(ms = 0): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}
