import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { TextField } from "./TextField";

describe("TextField", () => {
  it.each([
    { case: "neither line", hint: undefined, error: undefined, described: null, invalid: false },
    {
      case: "a hint",
      hint: "Up to 500 characters",
      error: undefined,
      described: "Up to 500 characters",
      invalid: false,
    },
    { case: "an error", hint: undefined, error: "Enter an address.", described: "Enter an address.", invalid: true },
    {
      case: "both",
      hint: "Up to 500 characters",
      error: "Enter an address.",
      described: "Enter an address.",
      invalid: true,
    },
  ])("with $case shows and names only the line that counts", ({ hint, error, described, invalid }) => {
    render(<TextField label="Address" hint={hint} error={error} />);
    const input = screen.getByRole("textbox", { name: "Address" });
    expect(input.hasAttribute("aria-invalid")).toBe(invalid);
    if (described === null) expect(input).not.toHaveAttribute("aria-describedby");
    else expect(input).toHaveAccessibleDescription(described);
    if (hint && error) expect(screen.queryByText(hint)).toBeNull();
  });

  it("takes the caller's id and forms the line ids from it", () => {
    render(<TextField label="Label" hideLabel id="note" error="Too long." />);
    const input = screen.getByRole("textbox", { name: "Label" });
    expect(input.id).toBe("note");
    expect(input).toHaveAttribute("aria-describedby", "note-error");
    expect(screen.getByText("Label")).toHaveClass("sr-only");
  });

  it("makes a unique id for each field without one", () => {
    render(
      <>
        <TextField label="Email" />
        <TextField label="Password" />
      </>,
    );
    const ids = screen.getAllByRole("textbox").map((input) => input.id);
    expect(new Set(ids).size).toBe(2);
  });
});
