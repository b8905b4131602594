import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { Button } from "./Button";

describe("Button", () => {
  it("while busy is disabled, marked busy and shows the spinner before its unchanged label", async () => {
    const on_click = vi.fn();
    render(
      <Button loading onClick={on_click}>
        Save
      </Button>,
    );
    const button = screen.getByRole("button", { name: "Save" });
    expect(button).toBeDisabled();
    expect(button).toHaveAttribute("aria-busy", "true");
    const [spinner, label] = Array.from(button.children);
    expect(spinner).toHaveAttribute("aria-hidden", "true");
    expect(spinner).toHaveAttribute("data-spinner");
    expect(label).toHaveTextContent("Save");
    await userEvent.click(button);
    expect(on_click).not.toHaveBeenCalled();
  });

  it.each([
    { state: "idle", props: {}, disabled: false },
    { state: "disabled", props: { disabled: true }, disabled: true },
    { state: "busy and not disabled", props: { loading: true, disabled: false }, disabled: true },
  ])("is $state: disabled=$disabled, no spinner unless busy", ({ props, disabled }) => {
    render(<Button {...props}>Go</Button>);
    const button = screen.getByRole("button", { name: "Go" });
    expect((button as HTMLButtonElement).disabled).toBe(disabled);
    expect(button.querySelector("[data-spinner]") !== null).toBe("loading" in props);
    expect(button.hasAttribute("aria-busy")).toBe("loading" in props);
  });

  it("without a type submits the form around it", async () => {
    const on_submit = vi.fn((event: SubmitEvent) => event.preventDefault());
    render(
      <form onSubmit={(event) => on_submit(event.nativeEvent as SubmitEvent)}>
        <Button>Sign in</Button>
        <Button type="button">Cancel</Button>
      </form>,
    );
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(on_submit).not.toHaveBeenCalled();
    await userEvent.click(screen.getByRole("button", { name: "Sign in" }));
    expect(on_submit).toHaveBeenCalledTimes(1);
  });
});
