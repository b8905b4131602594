import { fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { ADAPTER_ACCESS_TEXT, RIGHTS_LINE } from "../../model/rightsLine";
import { install_fake_native } from "../../native/testing/fakeNative";
import { CapturePage } from "./CapturePage";

function refusing_native(start: () => unknown, polls: unknown[] = []) {
  install_fake_native({
    list_adapters: () => [{ name: "eth0", description: "Wired", connected: true }],
    get_settings: () => ({ updateCheck: true, lastAdapter: null }),
    set_settings: () => null,
    get_store: () => null,
    start_capture: start,
    poll_capture: () => polls.shift() ?? { rows: [], running: true, error: null },
    stop_capture: () => [],
  });
}

async function start_capture(): Promise<void> {
  render(<CapturePage />);
  await screen.findByText("Wired (connected)");
  fireEvent.click(screen.getByRole("button", { name: "Start capture" }));
}

describe("a capture without the rights to the adapter", () => {
  beforeEach(() => {
    window.localStorage.clear();
  });

  // Refused at its start, or ended by the capture thread: the text as it came, then our line.
  it.each([
    [
      "refused at its start",
      () => {
        throw ADAPTER_ACCESS_TEXT;
      },
      [],
    ],
    ["ended by the capture", () => null, [{ rows: [], running: false, error: ADAPTER_ACCESS_TEXT }]],
  ])("is %s with the way to the rights on Linux under the text", async (_, start, polls) => {
    refusing_native(start, polls);
    await start_capture();
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toBe(`${ADAPTER_ACCESS_TEXT} ${RIGHTS_LINE}`);
  });

  it("shows another failure alone", async () => {
    refusing_native(() => {
      throw "A capture is already running.";
    });
    await start_capture();
    expect((await screen.findByRole("alert")).textContent).toBe("A capture is already running.");
  });
});
