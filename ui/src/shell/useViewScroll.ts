import { useEffect, useLayoutEffect, useRef, type RefObject } from "react";
import type { ViewId } from "../model/views";

// The views share one scrolling content area; this keeps a scroll position per view. Each view
// opens at its top the first time and where the user left it afterwards.
export function useViewScroll(active: ViewId): RefObject<HTMLElement | null> {
  const area = useRef<HTMLElement>(null);
  const positions = useRef(new Map<ViewId, number>());

  useEffect(() => {
    const element = area.current;
    if (!element) return;
    const remember = () => positions.current.set(active, element.scrollTop);
    element.addEventListener("scroll", remember, { passive: true });
    return () => element.removeEventListener("scroll", remember);
  }, [area, active]);

  // Before paint, so that the view never shows at the position of the one before.
  useLayoutEffect(() => {
    const element = area.current;
    element?.scrollTo?.({ top: positions.current.get(active) ?? 0, behavior: "instant" });
  }, [area, active]);

  return area;
}
