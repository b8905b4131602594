import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { createRef } from "react";
import { describe, expect, it, vi } from "vitest";
import { Checkbox } from "./Checkbox";

describe("Checkbox", () => {
  it("hands the native box to its owner, who can set the mixed state", () => {
    const ref = createRef<HTMLInputElement>();
    render(<Checkbox ref={ref} aria-label="Select all" checked={false} onChange={() => {}} />);
    ref.current!.indeterminate = true;
    expect(screen.getByRole("checkbox", { name: "Select all" })).toBePartiallyChecked();
  });

  it("gives every property but the class to the native box and the class to the wrapper", async () => {
    const on_change = vi.fn();
    const { container } = render(
      <Checkbox className="ml-2" aria-label="Enabled" checked onChange={on_change} disabled={false} />,
    );
    const box = screen.getByRole("checkbox", { name: "Enabled" });
    expect(box).toBeChecked();
    expect(box).not.toHaveClass("ml-2");
    expect(container.firstElementChild).toHaveClass("tick", "ml-2");
    expect(container.querySelector(".tick-box")).toHaveAttribute("aria-hidden", "true");
    await userEvent.click(box);
    expect(on_change).toHaveBeenCalledTimes(1);
  });
});
