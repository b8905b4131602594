import { act, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Background } from "./Background";

describe("Background", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("lets the glows drift only for a few seconds after the user's last input", () => {
    const { container } = render(<Background />);
    const layer = container.querySelector(".ember-bg")!;
    // At rest from the start: an untouched window draws nothing.
    expect(layer).not.toHaveClass("stirring");

    fireEvent.pointerMove(window);
    expect(layer).toHaveClass("stirring");
    act(() => vi.advanceTimersByTime(3000));
    // Each input starts the while again.
    fireEvent.keyDown(window, { key: "a" });
    act(() => vi.advanceTimersByTime(3000));
    expect(layer).toHaveClass("stirring");
    act(() => vi.advanceTimersByTime(1000));
    expect(layer).not.toHaveClass("stirring");
  });

  it("takes a move at the pointer's resting place for no input", () => {
    const { container } = render(<Background />);
    const layer = container.querySelector(".ember-bg")!;
    fireEvent.pointerMove(window, { clientX: 10, clientY: 20 });
    act(() => vi.advanceTimersByTime(4000));
    expect(layer).not.toHaveClass("stirring");
    // The engine's move after the page under the pointer changed.
    fireEvent.pointerMove(window, { clientX: 10, clientY: 20 });
    expect(layer).not.toHaveClass("stirring");
    fireEvent.pointerMove(window, { clientX: 11, clientY: 20 });
    expect(layer).toHaveClass("stirring");
  });

  it("stops listening when it goes", () => {
    const { container, unmount } = render(<Background />);
    const layer = container.querySelector(".ember-bg")!;
    unmount();
    fireEvent.pointerDown(window);
    expect(layer).not.toHaveClass("stirring");
    expect(vi.getTimerCount()).toBe(0);
  });
});
