import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Dialog } from "./Dialog";
import { Select, type SelectOption } from "./Select";

const adapters: SelectOption[] = [
  { value: "eth0", label: "Ethernet", description: "Wired, 1 Gbit/s" },
  { value: "wlan0", label: "Wi-Fi 1", tags: ["public"] },
  { value: "br0", label: "Bridge" },
  { value: "wg0", label: "wireguard0", disabled: true },
  { value: "eth1", label: "Wired backup" },
  { value: "iso", label: "Isolated" },
  { value: "wan", label: "WAN" },
];

const fenced: SelectOption[] = [
  { value: "a", label: "Alpha", disabled: true },
  { value: "b", label: "Bravo" },
  { value: "c", label: "Charlie", disabled: true },
  { value: "d", label: "Delta" },
  { value: "e", label: "Echo", disabled: true },
];

function setup(props: Partial<Parameters<typeof Select>[0]> = {}) {
  const on_change = vi.fn();
  const user = userEvent.setup();
  render(<Select label="Adapter" value="" options={adapters} onChange={on_change} {...props} />);
  const control = screen.getByRole("combobox");
  return { user, on_change, control };
}

function active_label(control: HTMLElement): string | null {
  const id = control.getAttribute("aria-activedescendant");
  return id ? (document.getElementById(id)?.querySelector("span span")?.textContent ?? null) : null;
}

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("Select, closed", () => {
  it.each([
    { case: "no option has the value", value: "none", placeholder: undefined, shown: "Choose" },
    { case: "the owner gives a placeholder", value: "none", placeholder: "Pick an adapter", shown: "Pick an adapter" },
    {
      case: "the value is an enabled option",
      value: "eth0",
      placeholder: undefined,
      shown: "Ethernet Wired, 1 Gbit/s",
    },
    { case: "the value is a disabled option", value: "wg0", placeholder: undefined, shown: "wireguard0" },
  ])("shows $shown when $case", ({ value, placeholder, shown }) => {
    const { control } = setup({ value, placeholder });
    expect(control).toHaveTextContent(shown);
    expect(control).toHaveAccessibleName(`Adapter ${shown}`);
    expect(control).toHaveAttribute("aria-expanded", "false");
  });

  it.each(["{ArrowDown}", "{ArrowUp}", "{Enter}", " "])("opens on %s and stays open", async (key) => {
    const { user, control } = setup();
    control.focus();
    await user.keyboard(key);
    expect(control).toHaveAttribute("aria-expanded", "true");
    expect(screen.getByRole("listbox", { name: "Adapter" })).toBeInTheDocument();
    expect(control).toHaveFocus();
  });

  it("does nothing on a click or a key while disabled", async () => {
    const { user, control } = setup({ disabled: true });
    await user.click(control);
    control.focus();
    await user.keyboard("{ArrowDown}");
    expect(screen.queryByRole("listbox")).toBeNull();
  });
});

describe("Select, opening", () => {
  it.each([
    { value: "eth1", active: "Wired backup" },
    { value: "none", active: "Ethernet" },
    { value: "wg0", active: "Ethernet" },
  ])("with value $value highlights $active", async ({ value, active }) => {
    const { user, control } = setup({ value });
    await user.click(control);
    expect(active_label(control)).toBe(active);
  });

  it("marks the chosen option selected, even when disabled, and never the merely active one", async () => {
    const { user, control } = setup({ value: "wg0" });
    await user.click(control);
    const selected = screen.getAllByRole("option").filter((option) => option.getAttribute("aria-selected") === "true");
    expect(selected.map((option) => option.id)).toEqual([screen.getByRole("option", { name: "wireguard0" }).id]);
    expect(screen.getByRole("option", { name: "wireguard0" })).toHaveAttribute("aria-disabled", "true");
  });

  // Room below = window height - control bottom; room above = control top.
  it.each([
    { below: 279, above: 400, side: "up" },
    { below: 279, above: 200, side: "down" },
    { below: 279, above: 279, side: "down" },
    { below: 280, above: 600, side: "down" },
    { below: 500, above: 900, side: "down" },
  ])("opens $side with $below px below and $above px above", async ({ below, above, side }) => {
    const window_height = above + 44 + below;
    vi.spyOn(window, "innerHeight", "get").mockReturnValue(window_height);
    const { user, control } = setup();
    vi.spyOn(control, "getBoundingClientRect").mockReturnValue(
      DOMRect.fromRect({ x: 0, y: above, width: 300, height: 44 }),
    );
    await user.click(control);
    expect(screen.getByRole("listbox")).toHaveAttribute("data-side", side);
  });

  it("shows a line that is not an option for an empty list, where Enter and Space choose nothing", async () => {
    const { user, control, on_change } = setup({ options: [] });
    await user.click(control);
    expect(within(screen.getByRole("listbox")).getByText("Nothing to choose from.")).toBeInTheDocument();
    expect(screen.queryAllByRole("option")).toHaveLength(0);
    await user.keyboard("{Enter} ");
    expect(on_change).not.toHaveBeenCalled();
    expect(control).toHaveAttribute("aria-expanded", "true");
  });
});

describe("Select, keys while open", () => {
  it.each([
    { keys: "{ArrowUp}", active: "Bravo" },
    { keys: "{ArrowDown}", active: "Delta" },
    { keys: "{ArrowDown}{ArrowDown}", active: "Delta" },
    { keys: "{End}", active: "Delta" },
    { keys: "{End}{Home}", active: "Bravo" },
    { keys: "{End}{ArrowUp}", active: "Bravo" },
    { keys: "c", active: "Bravo" },
    { keys: "e", active: "Bravo" },
    { keys: "d", active: "Delta" },
  ])("skips disabled options: $keys leaves $active active", async ({ keys, active }) => {
    const { user, control } = setup({ options: fenced });
    await user.click(control);
    expect(active_label(control)).toBe("Bravo");
    await user.keyboard(keys);
    expect(active_label(control)).toBe(active);
  });

  it.each(["{Enter}", " "])("%s chooses the active option, closes the list and keeps focus", async (key) => {
    const { user, control, on_change } = setup({ value: "eth0" });
    await user.click(control);
    await user.keyboard(`{ArrowDown}${key}`);
    expect(on_change).toHaveBeenCalledExactlyOnceWith("wlan0");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(control).toHaveFocus();
  });

  it("reports a choice of the option that is already chosen", async () => {
    const { user, control, on_change } = setup({ value: "eth0" });
    await user.click(control);
    await user.keyboard("{Enter}");
    expect(on_change).toHaveBeenCalledExactlyOnceWith("eth0");
  });

  it("closes on Tab without a choice and lets focus move on", async () => {
    const on_change = vi.fn();
    const user = userEvent.setup();
    render(
      <>
        <Select label="Adapter" value="" options={adapters} onChange={on_change} />
        <button type="button">Next</button>
      </>,
    );
    await user.click(screen.getByRole("combobox"));
    await user.tab();
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(screen.getByRole("button", { name: "Next" })).toHaveFocus();
    expect(on_change).not.toHaveBeenCalled();
  });
});

describe("Select, type-ahead", () => {
  // Each step: wait this many ms, then press the key.
  it.each([
    {
      case: "w then i within 700 ms",
      steps: [
        [0, "w"],
        [300, "i"],
      ],
      active: "Wired backup",
    },
    {
      case: "w then i exactly 700 ms apart",
      steps: [
        [0, "w"],
        [700, "i"],
      ],
      active: "Wired backup",
    },
    {
      case: "w then i after 701 ms",
      steps: [
        [0, "w"],
        [701, "i"],
      ],
      active: "Isolated",
    },
    {
      case: "capital W then I",
      steps: [
        [0, "W"],
        [100, "I"],
      ],
      active: "Wired backup",
    },
    {
      case: "a disabled match is skipped",
      steps: [
        [0, "w"],
        [10, "i"],
        [10, "r"],
      ],
      active: "Wired backup",
    },
    {
      case: "no match keeps the highlight and the typed text",
      steps: [
        [0, "w"],
        [10, "x"],
        [10, "z"],
      ],
      active: "Wi-Fi 1",
    },
    {
      case: "the search wraps round",
      steps: [
        [0, "i"],
        [800, "e"],
      ],
      active: "Ethernet",
    },
  ] as const)("$case", async ({ steps, active }) => {
    vi.useFakeTimers({ toFake: ["Date"] });
    const { user, control } = setup();
    await user.click(control);
    for (const [pause, key] of steps) {
      vi.advanceTimersByTime(pause);
      await user.keyboard(key);
    }
    expect(active_label(control)).toBe(active);
  });

  it("keeps the typed text across openings", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    const { user, control } = setup();
    await user.click(control);
    await user.keyboard("w{Escape}");
    vi.advanceTimersByTime(100);
    await user.keyboard("{ArrowDown}i");
    expect(active_label(control)).toBe("Wi-Fi 1");
  });

  it("only highlights: nothing is chosen until Enter", async () => {
    const { user, control, on_change } = setup();
    await user.click(control);
    await user.keyboard("b");
    expect(on_change).not.toHaveBeenCalled();
    await user.keyboard("{Enter}");
    expect(on_change).toHaveBeenCalledExactlyOnceWith("br0");
  });
});

describe("Select, pointer", () => {
  it("highlights an enabled option under the pointer and chooses it on a click", async () => {
    const { user, control, on_change } = setup();
    await user.click(control);
    await user.hover(screen.getByRole("option", { name: "Bridge" }));
    expect(active_label(control)).toBe("Bridge");
    await user.click(screen.getByRole("option", { name: "Bridge" }));
    expect(on_change).toHaveBeenCalledExactlyOnceWith("br0");
    expect(control).toHaveFocus();
  });

  it("ignores a disabled option under the pointer and its click", async () => {
    const { user, control, on_change } = setup();
    await user.click(control);
    const disabled = screen.getByRole("option", { name: "wireguard0" });
    await user.hover(disabled);
    expect(active_label(control)).toBe("Ethernet");
    await user.click(disabled);
    expect(on_change).not.toHaveBeenCalled();
    expect(screen.getByRole("listbox")).toBeInTheDocument();
  });

  it.each([
    { where: "the control", target: () => screen.getByRole("combobox") },
    { where: "outside the component", target: () => screen.getByText("Elsewhere") },
  ])("closes without a choice on a click on $where", async ({ target }) => {
    const on_change = vi.fn();
    const user = userEvent.setup();
    render(
      <>
        <Select label="Adapter" value="" options={adapters} onChange={on_change} hint="Pick one" />
        <p>Elsewhere</p>
      </>,
    );
    await user.click(screen.getByRole("combobox"));
    await user.click(screen.getByText("Pick one"));
    expect(screen.getByRole("listbox")).toBeInTheDocument();
    await user.click(target());
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(on_change).not.toHaveBeenCalled();
  });
});

describe("Select inside a Dialog", () => {
  function InDialog() {
    const [open, set_open] = useState(true);
    const [value, set_value] = useState("eth0");
    return (
      <Dialog open={open} onClose={() => set_open(false)} title="Share connection">
        <Select label="Adapter" value={value} options={adapters} onChange={set_value} />
      </Dialog>
    );
  }

  it("Escape closes only the list; a second Escape closes the dialog", async () => {
    const user = userEvent.setup();
    render(<InDialog />);
    const control = screen.getByRole("combobox");
    await user.click(control);
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(screen.getByRole("dialog", { name: "Share connection" })).toBeInTheDocument();
    expect(control).toHaveFocus();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("Select, accessibility", () => {
  it("ties the control, the list and the active option together", async () => {
    const { user, control } = setup({ value: "br0" });
    expect(control).toHaveAttribute("aria-haspopup", "listbox");
    expect(control).not.toHaveAttribute("aria-activedescendant");
    await user.click(control);
    const list = screen.getByRole("listbox");
    expect(control).toHaveAttribute("aria-controls", list.id);
    expect(control.getAttribute("aria-activedescendant")).toBe(screen.getByRole("option", { name: "Bridge" }).id);
    act(() => control.blur());
  });
});
