import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import type { PacketSummary } from "../../native/commands";
import type { ImportReply } from "../../native/replies";
import { CommandError } from "../../native/invoke";
import { deferred, install_fake_native, type Deferred } from "../../native/testing/fakeNative";
import { CapturePage } from "./CapturePage";

const OUT_OF_ORDER = "The file's parts arrived out of order. Open it again.";

function packet(id: number, dst: string): PacketSummary {
  return {
    id,
    time: 1765000000,
    src: "192.168.1.5",
    dst,
    srcPort: 50000,
    dstPort: 443,
    protocol: "TCP",
    length: 60,
    head: "",
  };
}

function reply(rows: PacketSummary[]): ImportReply {
  return { rows, totalRecords: rows.length, readRecords: rows.length };
}

// The capture view with each import answered when the test says.
function file_native() {
  const imports: Deferred<ImportReply>[] = [];
  install_fake_native({
    list_adapters: () => [{ name: "eth0", description: "Wired", connected: true }],
    get_settings: () => ({ updateCheck: true, lastAdapter: null }),
    get_store: () => null,
    geo_lookup: () => ({}),
    ip_details: () => [],
    import_pcap: () => {
      const answer = deferred<ImportReply>();
      imports.push(answer);
      return answer.promise;
    },
  });
  return imports;
}

function pick(name: string): void {
  const input = screen.getByLabelText("Capture file");
  fireEvent.change(input, { target: { files: [new File(["x"], name)] } });
}

describe("a capture file picked while another is still being sent", () => {
  beforeEach(() => {
    window.localStorage.clear();
  });

  // The older file's parts are refused once the newer one starts, and that answer may come before
  // or after the newer file's; or the older file was whole before and is answered after: either
  // way only the newer file shows.
  it.each([
    ["refused after the newer file opened", "after", new CommandError("import_pcap", OUT_OF_ORDER)],
    ["refused before the newer file opened", "before", new CommandError("import_pcap", OUT_OF_ORDER)],
    [
      "answered with its rows after the newer file opened",
      "after",
      reply([packet(1, "8.8.8.8"), packet(2, "1.1.1.1")]),
    ],
  ] as const)("shows the newer file alone when the older one is %s", async (_, when, older) => {
    const imports = file_native();
    render(<CapturePage />);
    await screen.findByText("Wired (connected)");
    pick("big.pcap");
    pick("small.pcap");
    await expect.poll(() => imports.length).toBe(2);
    // The older answer and all that follows from it in the page, drawn.
    const settle_older = () =>
      act(async () => {
        if (older instanceof CommandError) imports[0].reject(older);
        else imports[0].resolve(older);
        await new Promise((resolve) => setTimeout(resolve, 0));
      });
    if (when === "before") await settle_older();
    imports[1].resolve(reply([packet(3, "9.9.9.9")]));
    await screen.findByText("File: small.pcap · 1 packets");
    if (when === "after") await settle_older();
    expect(screen.getByText("File: small.pcap · 1 packets")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.queryByText(/big\.pcap/)).toBeNull();
  });

  it("still shows the refusal of the file picked last", async () => {
    const imports = file_native();
    render(<CapturePage />);
    await screen.findByText("Wired (connected)");
    pick("big.pcap");
    await expect.poll(() => imports.length).toBe(1);
    imports[0].reject(new CommandError("import_pcap", "The file could not be read."));
    expect((await screen.findByRole("alert")).textContent).toBe("The file could not be read.");
  });
});
