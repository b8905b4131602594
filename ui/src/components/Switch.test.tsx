import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { Switch } from "./Switch";

describe("Switch", () => {
  it.each([
    { checked: false, reported: true },
    { checked: true, reported: false },
  ])("shown $checked reports $reported and stays where its owner keeps it", async ({ checked, reported }) => {
    const on_change = vi.fn();
    render(<Switch checked={checked} label="Check for updates" onChange={on_change} />);
    const control = screen.getByRole("switch", { name: "Check for updates" });
    await userEvent.click(control);
    expect(on_change).toHaveBeenCalledExactlyOnceWith(reported);
    expect(control).toHaveAttribute("aria-checked", String(checked));
    expect(control).toHaveAttribute("type", "button");
  });

  it.each(["{Enter}", " "])("flips with %s from the keyboard", async (key) => {
    const on_change = vi.fn();
    render(<Switch checked={false} label="Kill switch" onChange={on_change} />);
    screen.getByRole("switch").focus();
    await userEvent.keyboard(key);
    expect(on_change).toHaveBeenCalledExactlyOnceWith(true);
  });

  it("ignores clicks while disabled", async () => {
    const on_change = vi.fn();
    render(<Switch checked label="Kill switch" disabled onChange={on_change} />);
    await userEvent.click(screen.getByRole("switch"));
    expect(on_change).not.toHaveBeenCalled();
  });
});
