import { useEffect, useRef } from "react";

// How long the glows go on drifting after the user's last input.
const STIR_MS = 4000;
const INPUTS = ["pointerdown", "pointermove", "keydown", "wheel"] as const;

// The fixed background layer with its two glows. They drift only while the user works in the
// window and hold still a few seconds after the last input, where they are: each frame of the
// drift repaints everything under the glass, which kept an idle window near one core busy where
// the engine draws without a GPU. While a capture runs they hold still in any case (classes.css).
export function Background() {
  const layer = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const element = layer.current;
    if (!element) return undefined;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const rest = () => {
      timer = undefined;
      element.classList.remove("stirring");
    };
    // The engine sends a move at the pointer's resting place whenever the page under it changes
    // (a view shown, a resize): only a pointer that moved counts as input.
    let resting = { x: Number.NaN, y: Number.NaN };
    const stir = (event: Event) => {
      if (event.type === "pointermove") {
        const { clientX: x, clientY: y } = event as PointerEvent;
        if (x === resting.x && y === resting.y) return;
        resting = { x, y };
      }
      if (timer === undefined) element.classList.add("stirring");
      else clearTimeout(timer);
      timer = setTimeout(rest, STIR_MS);
    };
    for (const input of INPUTS) window.addEventListener(input, stir, { passive: true, capture: true });
    return () => {
      for (const input of INPUTS) window.removeEventListener(input, stir, { capture: true });
      if (timer !== undefined) clearTimeout(timer);
    };
  }, []);
  return (
    <div ref={layer} className="ember-bg" aria-hidden="true">
      <div className="ember-orb a" />
      <div className="ember-orb b" />
    </div>
  );
}
