import { describe, expect, test } from "vitest";
import { fit_widths, type FitColumn } from "./columnFit";

const label: FitColumn = { weight: 14, min: 40, gives_way: true };
const address: FitColumn = { weight: 13, min: 128, gives_way: false };
const port: FitColumn = { weight: 10, min: 30, gives_way: true };
const time: FitColumn = { weight: 10, min: 80, gives_way: false };

const sum = (widths: number[]) => widths.reduce((total, width) => total + width, 0);

describe("fit_widths", () => {
  test.each([
    // Wide enough: the weights alone decide.
    { columns: [label, address, port, time], total: 1000, expected: [297.87, 276.6, 212.77, 212.77] },
    // The address takes its minimum from the label and the port, in proportion.
    { columns: [label, address, port, time], total: 400, expected: [108.91, 128, 77.98, 85.11] },
    // Nothing left to give: the giving columns keep their minimum and the table grows wider.
    { columns: [label, address, port, time], total: 200, expected: [40, 128, 30, 80] },
    // No column gives way: wider than the box.
    { columns: [address, time], total: 150, expected: [128, 80] },
  ])("$total px over $columns.length columns", ({ columns, total, expected }) => {
    const widths = fit_widths(columns, total);
    expect(widths.map((width) => Math.round(width * 100) / 100)).toEqual(expected);
    expect(sum(widths)).toBeCloseTo(Math.max(total, sum(columns.map((column) => column.min))), 6);
  });
});
