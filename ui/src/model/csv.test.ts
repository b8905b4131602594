import { describe, expect, it } from "vitest";
import { csv_cell } from "./csv";

describe("csv_cell", () => {
  it.each([
    [null, ""],
    [undefined, ""],
    ["", ""],
    [443, "443"],
    ["plain text", "plain text"],
    ["=SUM(A1)", "'=SUM(A1)"],
    ["+1", "'+1"],
    ["-1", "'-1"],
    ["@home", "'@home"],
    ["\tindent", "'\tindent"],
    ["\rreturn", `"'\rreturn"`],
    ["a, b", '"a, b"'],
    ['say "hi"', '"say ""hi"""'],
    ["two\nlines", '"two\nlines"'],
    ["carriage\rreturn", '"carriage\rreturn"'],
    ["=1,2", `"'=1,2"`],
    ["a=b", "a=b"],
  ])("%j is %j", (value, expected) => {
    expect(csv_cell(value)).toBe(expected);
  });
});
