import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { new_stats, type AddressStats } from "../../model/addressStats";
import { AddressList, type AddressListProps } from "./AddressList";

const NOW = 1_000_000;

// Entries that count how often their times are read: the work of judging them online.
function counted_entries(count: number) {
  let reads = 0;
  const items = Array.from({ length: count }, (_, i) => {
    const entry: AddressStats = { ...new_stats(`44.0.${i >> 8}.${i & 255}`, NOW), packets: count - i, outbound: 3 };
    const times = { last: i % 3 === 0 ? NOW - 100 : NOW, lastOut: NOW };
    for (const field of ["last", "lastOut"] as const) {
      Object.defineProperty(entry, field, {
        get: () => {
          reads += 1;
          return times[field];
        },
      });
    }
    return entry;
  });
  return { items, reads: () => reads };
}

function props(items: AddressStats[], now: number): AddressListProps {
  const none = () => undefined;
  return {
    items,
    names: new Map(),
    geo: new Map(),
    hidden: null,
    details: new Map(),
    now,
    onSave: none,
    onClear: none,
    onDelete: none,
    onHideIsp: none,
  };
}

describe("AddressList", () => {
  it("reads its thousands of entries once per change of what it shows, not on a scroll or redraw", async () => {
    const { items, reads } = counted_entries(5000);
    const shown = props(items, NOW);
    const { rerender } = render(<AddressList {...shown} />);
    const table = screen.getByRole("table", { name: "IP list" });
    // Online addresses first; a window of rows, not all 5,000.
    expect(table.querySelectorAll("tbody tr[data-address]").length).toBeLessThan(100);
    expect(table.querySelector("tbody tr[data-address]")?.getAttribute("data-address")).toBe("44.0.0.1");
    expect(screen.getByText("3,333 online")).toBeTruthy();

    // A scroll and a redraw with the same lists read only the rows drawn.
    let before = reads();
    const scroller = table.parentElement!;
    scroller.scrollTop = 28 * 2000;
    fireEvent.scroll(scroller);
    await act(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    rerender(<AddressList {...shown} />);
    expect(table.querySelector("tbody tr[data-address]")).not.toBeNull();
    expect(reads() - before).toBeLessThan(2 * 200);

    // A new second judges each entry once for the list and its count, and once for the likely host.
    before = reads();
    rerender(<AddressList {...props(items, NOW + 1)} />);
    expect(reads() - before).toBeLessThanOrEqual(2 * 2 * items.length + 2 * 200);
  });
});
