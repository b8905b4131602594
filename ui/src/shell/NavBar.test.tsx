import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ViewId } from "../model/activeView";
import { NavBar } from "./NavBar";
import { MAIN_ITEMS, TRAILING_ITEMS } from "./navigation";

// jsdom has no layout: each item is 100 px wide and placed by its position in the strip.
function fake_layout() {
  const position = (element: HTMLElement) => [...(element.parentElement?.children ?? [])].indexOf(element);
  vi.spyOn(HTMLElement.prototype, "offsetLeft", "get").mockImplementation(function (this: HTMLElement) {
    return position(this) * 100;
  });
  vi.spyOn(HTMLElement.prototype, "offsetWidth", "get").mockImplementation(() => 100);
}

let scrolled: HTMLElement[];
beforeEach(() => {
  fake_layout();
  scrolled = [];
  HTMLElement.prototype.scrollIntoView = function (this: HTMLElement, options?: boolean | ScrollIntoViewOptions) {
    expect(options).toEqual({ block: "nearest", inline: "nearest" });
    scrolled.push(this);
  };
});
afterEach(() => {
  vi.restoreAllMocks();
  delete (HTMLElement.prototype as { scrollIntoView?: unknown }).scrollIntoView;
});

function highlight(container: HTMLElement) {
  return container.querySelector<HTMLElement>('nav [aria-hidden="true"].absolute');
}

describe("NavBar", () => {
  it("marks the active item, moves the highlight under it and scrolls it into view", async () => {
    const select = vi.fn();
    const { container, rerender } = render(
      <NavBar items={MAIN_ITEMS} trailing={TRAILING_ITEMS} active="capture" onSelect={select} />,
    );
    expect(screen.getByRole("navigation", { name: "Main" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Capture" })).toHaveAttribute("aria-current", "page");
    expect(screen.getByRole("button", { name: "Filters" })).not.toHaveAttribute("aria-current");
    const first = highlight(container)!;
    expect(first.style.width).toBe("100px");
    const capture_left = first.style.translate;
    expect(scrolled.map((button) => button.dataset.nav)).toEqual(["capture"]);

    await userEvent.click(screen.getByRole("button", { name: "Settings" }));
    expect(select).toHaveBeenCalledWith("settings");
    rerender(<NavBar items={MAIN_ITEMS} trailing={TRAILING_ITEMS} active="settings" onSelect={select} />);
    expect(highlight(container)!.style.translate).not.toBe(capture_left);
    expect(scrolled.map((button) => button.dataset.nav)).toEqual(["capture", "settings"]);
  });

  it("keeps the highlight where it was when no item has the active id", () => {
    const { container, rerender } = render(
      <NavBar items={MAIN_ITEMS} trailing={TRAILING_ITEMS} active="filters" onSelect={() => undefined} />,
    );
    const before = highlight(container)!.style.translate;
    rerender(
      <NavBar items={MAIN_ITEMS} trailing={TRAILING_ITEMS} active={"admin" as ViewId} onSelect={() => undefined} />,
    );
    expect(highlight(container)!.style.translate).toBe(before);
    expect(screen.queryByRole("button", { current: "page" })).toBeNull();
  });

  it("gives every item its id in data-nav and the logo an empty text alternative", () => {
    const { container } = render(
      <NavBar items={MAIN_ITEMS} trailing={TRAILING_ITEMS} active="capture" onSelect={() => undefined} />,
    );
    expect([...container.querySelectorAll<HTMLElement>("[data-nav]")].map((item) => item.dataset.nav)).toEqual([
      "capture",
      "filters",
      "devices",
      "ip-storage",
      "vpn",
      "hotspot",
      "help",
      "settings",
    ]);
    expect(container.querySelector("img")).toHaveAttribute("alt", "");
    expect(screen.getByText("Larkspan")).toBeInTheDocument();
  });
});
