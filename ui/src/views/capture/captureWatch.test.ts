// Watch on a device of the own network: its traffic with this computer reaches Filtered Traffic
// and the Filtered IPs; filters of any other kind show what they always showed.
import { describe, expect, it } from "vitest";
import { blank_filter, type Filter } from "../../model/filters";
import type { PacketSummary } from "../../native/commands";
import { CaptureModel, watched_addresses } from "./captureModel";

let next_id = 1;
function row(src: string, dst: string): PacketSummary {
  return { id: next_id++, time: 100, src, dst, srcPort: 5000, dstPort: 80, protocol: "TCP", length: 60, head: "" };
}

function filter(fields: Partial<Filter>): Filter {
  return { ...blank_filter(`f-${next_id++}`), enabled: true, ...fields };
}

const watch = (address: string) => filter({ name: `Watching ${address}`, address });

const no_calls = {
  countries: () => Promise.resolve({}),
  details: () => Promise.resolve([]),
};

// This computer (192.168.60.2) with a device of its network (192.168.60.20), a second device and
// an internet address.
function model_with_rows(): { model: CaptureModel; ids: Record<string, number[]> } {
  const model = new CaptureModel(no_calls, { set_timeout: () => 0, clear_timeout: () => undefined, now: () => 0 });
  const device_out = [row("192.168.60.2", "192.168.60.20"), row("192.168.60.2", "192.168.60.20")];
  const device_in = [row("192.168.60.20", "192.168.60.2"), row("192.168.60.20", "192.168.60.2")];
  const other_device = [row("192.168.60.2", "192.168.60.30"), row("192.168.60.30", "192.168.60.2")];
  const internet = [1, 2, 3].map(() => row("192.168.60.2", "8.8.8.8"));
  model.receive([...device_out, ...device_in, ...other_device, ...internet]);
  const ids = (rows: PacketSummary[]) => rows.map((entry) => entry.id);
  return {
    model,
    ids: { device: ids([...device_out, ...device_in]), internet: ids(internet) },
  };
}

describe("Watch on a device of the own network", () => {
  it("shows the device's traffic with this computer, in arrival order, and lists the device", () => {
    const { model, ids } = model_with_rows();
    model.set_filters([watch("192.168.60.20")]);
    expect(model.filtered_traffic().map((entry) => entry.id)).toEqual(ids.device);
    expect(model.filtered_ips().map((entry) => entry.address)).toEqual(["192.168.60.20"]);
  });

  it.each([
    // The same address in a filter the user made keeps the old meaning.
    { name: "a Show filter of my own", filters: [filter({ name: "printer", address: "192.168.60.20" })] },
    { name: "a Watch filter switched off", filters: [{ ...watch("192.168.60.20"), enabled: false }] },
    { name: "no filter", filters: [] },
  ])("leaves local traffic out with $name", ({ filters }) => {
    const { model, ids } = model_with_rows();
    model.set_filters(filters);
    const shown = model.filtered_traffic().map((entry) => entry.id);
    expect(shown.filter((id) => ids.device!.includes(id))).toEqual([]);
    if (!filters.some((entry) => entry.enabled)) expect(shown).toEqual(ids.internet);
  });

  it("watches only switched-on Show filters named after a local address", () => {
    expect([
      ...watched_addresses([
        watch("192.168.60.20"),
        watch("8.8.8.8"),
        { ...watch("10.0.0.9"), mode: "hide" },
        filter({ name: "Watching 10.0.0.7", address: "10.0.0.8" }),
      ]),
    ]).toEqual(["192.168.60.20"]);
  });

  it("follows the filters: watching another device, then none", () => {
    const { model, ids } = model_with_rows();
    model.set_filters([watch("192.168.60.20")]);
    expect(model.filtered_traffic()).toHaveLength(ids.device!.length);
    model.set_filters([watch("192.168.60.30")]);
    expect(model.filtered_traffic()).toHaveLength(2);
    model.set_filters([]);
    expect(model.filtered_traffic().map((entry) => entry.id)).toEqual(ids.internet);
  });
});
