import { describe, expect, test } from "vitest";
import { fit_widths, two_line_need, type FitColumn } from "./columnFit";

const label: FitColumn = { kind: "gives_way", weight: 14, need: 300, heading: 50, least: 90 };
const address: FitColumn = { kind: "address", weight: 13, need: 280, heading: 80 };
const port: FitColumn = { kind: "short", weight: 10, need: 56, heading: 70 };
const time: FitColumn = { kind: "short", weight: 10, need: 72, heading: 40 };
const city: FitColumn = { kind: "gives_way", weight: 10, need: 0, heading: 46, least: 40 };

const sum = (widths: number[]) => widths.reduce((total, width) => total + width, 0);
const rounded = (widths: number[]) => widths.map((width) => Math.round(width * 100) / 100);

describe("fit_widths", () => {
  test("short values get what they or their heading need; the rest is shared by weight", () => {
    const widths = fit_widths([label, address, port, time], 2000);
    expect(widths[2]).toBe(70);
    expect(widths[3]).toBe(72);
    expect(widths[0]! / widths[1]!).toBeCloseTo(14 / 13, 6);
    expect(sum(widths)).toBeCloseTo(2000, 6);
  });

  test("where every value fits, each column has its values' room and the rest goes by weight", () => {
    const country: FitColumn = { kind: "gives_way", weight: 4, need: 170, heading: 60, least: 40 };
    const widths = fit_widths([{ ...label, need: 100 }, address, country, time], 800);
    expect(widths[2]).toBe(170);
    expect(widths[1]).toBe(280);
    expect(rounded(widths)).toEqual([278, 280, 170, 72]);
  });

  test("an address keeps its room on one line, taken from the columns that give way", () => {
    // By weight the address would have (600 - 142) * 13 / 27 = 220.5 pixels.
    const widths = fit_widths([label, address, port, time], 600);
    expect(rounded(widths)).toEqual([178, 280, 70, 72]);
  });

  test("a column with no value in view takes its heading's room, which goes to the others", () => {
    const widths = fit_widths([label, address, city, time], 1000);
    expect(widths[2]).toBe(46);
    expect(widths[0]! / widths[1]!).toBeCloseTo(14 / 13, 6);
    expect(sum(widths)).toBeCloseTo(1000, 6);
  });

  test("too narrow for one line, addresses share what the others leave, on two lines at least", () => {
    const other: FitColumn = { ...address, need: 140, heading: 60 };
    const widths = fit_widths([label, address, other, time], 500);
    expect(widths[0]).toBe(90);
    expect(widths[3]).toBe(72);
    // 338 pixels left, shared 280 : 140.
    expect(rounded([widths[1]!, widths[2]!])).toEqual([225.33, 112.67]);

    // Narrower still, the label gives way down to its heading, and then the table scrolls
    // sideways.
    const two_lines = two_line_need(280) + two_line_need(140) + 72;
    const narrower = fit_widths([label, address, other, time], two_lines + 70);
    expect(narrower).toEqual([70, two_line_need(280), two_line_need(140), 72]);
    const narrowest = fit_widths([label, address, other, time], 300);
    expect(narrowest).toEqual([50, two_line_need(280), two_line_need(140), 72]);
    expect(sum(narrowest)).toBeGreaterThan(300);
  });

  test("short values alone fill the box by weight, each with what it needs at least", () => {
    expect(fit_widths([port, time], 1000)).toEqual([500, 500]);
    expect(fit_widths([port, { ...time, need: 600 }], 1000)).toEqual([400, 600]);
  });
});
