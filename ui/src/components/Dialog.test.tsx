import { act, cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { Dialog } from "./Dialog";
import { open_dialog_count } from "./dialogStack";

// An owner that closes its dialog when asked, like every view does.
function Owned({ name, hidden = false }: { name: string; hidden?: boolean }) {
  const [open, set_open] = useState(false);
  return (
    <div style={hidden ? { display: "none" } : undefined}>
      <button type="button" onClick={() => set_open(true)}>
        Open {name}
      </button>
      <Dialog open={open} onClose={() => set_open(false)} title={name}>
        <p>Body of {name}</p>
      </Dialog>
    </div>
  );
}

afterEach(() => {
  cleanup();
  expect(open_dialog_count()).toBe(0);
});

describe("Dialog", () => {
  it("draws nothing while closed", () => {
    render(<Dialog open={false} onClose={() => {}} title="Hidden" />);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("is a modal labelled by its title and takes focus on its panel", async () => {
    render(<Owned name="Add address" />);
    await userEvent.click(screen.getByRole("button", { name: "Open Add address" }));
    const dialog = screen.getByRole("dialog", { name: "Add address" });
    expect(dialog).toHaveAttribute("aria-modal", "true");
    expect(dialog).toHaveFocus();
  });

  it.each([
    { how: "Escape", close: () => userEvent.keyboard("{Escape}") },
    { how: "the × button", close: () => userEvent.click(screen.getByRole("button", { name: "Close dialog" })) },
  ])("asks its owner to close on $how and gives focus back to the opener", async ({ close }) => {
    render(<Owned name="Rename" />);
    const opener = screen.getByRole("button", { name: "Open Rename" });
    await userEvent.click(opener);
    expect(opener).not.toHaveFocus();
    await close();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(opener).toHaveFocus();
  });

  it("keeps Tab and Shift+Tab inside the dialog", async () => {
    render(
      <>
        <button type="button">Behind</button>
        <Dialog open onClose={() => {}} title="Trap">
          <input aria-label="Name" />
          <button type="button" disabled>
            Not now
          </button>
          <button type="button">Save</button>
        </Dialog>
      </>,
    );
    expect(screen.getByRole("dialog")).toHaveFocus();
    const close = screen.getByRole("button", { name: "Close dialog" });
    const name = screen.getByRole("textbox", { name: "Name" });
    const save = screen.getByRole("button", { name: "Save" });
    const order: Element[] = [];
    for (let step = 0; step < 4; step += 1) {
      await userEvent.tab();
      order.push(document.activeElement!);
    }
    expect(order).toEqual([close, name, save, close]);
    await userEvent.tab({ shift: true });
    expect(save).toHaveFocus();
  });

  it("stays open on a click on the overlay", async () => {
    render(<Owned name="Wizard" />);
    await userEvent.click(screen.getByRole("button", { name: "Open Wizard" }));
    await userEvent.click(screen.getByRole("dialog").parentElement!);
    expect(screen.getByRole("dialog", { name: "Wizard" })).toBeInTheDocument();
  });

  it("closes only the most recently opened of two dialogs on each Escape, each titled by its own id", async () => {
    render(
      <>
        <Owned name="First" />
        <Owned name="Second" />
      </>,
    );
    await userEvent.click(screen.getByRole("button", { name: "Open First" }));
    act(() => screen.getByRole("button", { name: "Open Second" }).click());
    const first = screen.getByRole("dialog", { name: "First" });
    const second = screen.getByRole("dialog", { name: "Second" });
    expect(first.getAttribute("aria-labelledby")).not.toBe(second.getAttribute("aria-labelledby"));

    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("dialog", { name: "Second" })).toBeNull();
    expect(screen.getByRole("dialog", { name: "First" })).toBeInTheDocument();

    await userEvent.keyboard("{Escape}");
    expect(screen.queryAllByRole("dialog")).toHaveLength(0);
  });

  it("leaves a dialog in a hidden view alone and closes the displayed one", async () => {
    const { rerender } = render(
      <>
        <Owned name="Shown" />
        <Owned name="Kept" />
      </>,
    );
    await userEvent.click(screen.getByRole("button", { name: "Open Shown" }));
    act(() => screen.getByRole("button", { name: "Open Kept" }).click());
    rerender(
      <>
        <Owned name="Shown" />
        <Owned name="Kept" hidden />
      </>,
    );

    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("dialog", { name: "Shown" })).toBeNull();
    await userEvent.keyboard("{Escape}");
    expect(screen.getByRole("dialog", { name: "Kept", hidden: true })).toBeInTheDocument();

    rerender(
      <>
        <Owned name="Shown" />
        <Owned name="Kept" />
      </>,
    );
    await userEvent.keyboard("{Escape}");
    expect(screen.queryAllByRole("dialog")).toHaveLength(0);
  });
});
