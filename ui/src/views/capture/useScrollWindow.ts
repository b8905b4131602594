// The scroll offset and the visible size of a windowed list: scroll updates are applied at most
// once per animation frame, and the height and width follow the container's size.
import { useEffect, useRef, useState } from "react";

export function useScrollWindow(count: number) {
  const scroller = useRef<HTMLDivElement>(null);
  const frame = useRef<number | null>(null);
  const [scroll_top, set_scroll_top] = useState(0);
  const [height, set_height] = useState(600);
  const [width, set_width] = useState(0);
  const empty = count === 0;

  useEffect(() => {
    const element = scroller.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const measure = () => {
      set_height(element.clientHeight || 600);
      set_width(element.clientWidth);
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [empty]);

  useEffect(
    () => () => {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
    },
    [],
  );

  function on_scroll() {
    if (frame.current !== null) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      if (scroller.current) set_scroll_top(scroller.current.scrollTop);
    });
  }

  return { scroller, on_scroll, scroll_top, height, width };
}
