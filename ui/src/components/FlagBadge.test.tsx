import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { FlagBadge, flag_class } from "./FlagBadge";

describe("FlagBadge", () => {
  it.each([
    { code: "de", flag: "fi fi-de" },
    { code: "DE", flag: "fi fi-de" },
    { code: "gB", flag: "fi fi-gb" },
    { code: "", flag: null },
    { code: "deu", flag: null },
    { code: "gb-eng", flag: null },
    { code: "d1", flag: null },
    { code: "x", flag: null },
    { code: null, flag: null },
  ])("code $code gives $flag", ({ code, flag }) => {
    expect(flag_class(code)).toBe(flag);
    const { container } = render(<FlagBadge code={code} />);
    const badge = container.firstElementChild!;
    expect(badge.classList.contains("fi")).toBe(flag !== null);
    expect(badge).toHaveClass("h-3.5", "w-5", "bg-white/10");
  });
});
