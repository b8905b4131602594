import { useLayoutEffect, useRef, useState } from "react";
import { logo_url } from "../assets/logo";
import type { ViewId } from "../model/activeView";
import type { NavItem } from "./navigation";

export interface NavBarProps {
  items: readonly NavItem[];
  trailing: readonly NavItem[];
  // Trailing items that may arrive while the bar is shown (Admin, once the account's role is
  // known, seconds after sign-in): their room at the end of the strip is kept while they are
  // absent, so the items before them stay where the pointer found them.
  reserved?: readonly NavItem[];
  active: ViewId;
  onSelect: (id: ViewId) => void;
}

// An item's box, shared by the buttons and the room kept for an absent item. Below 1,024 px the
// items draw closer, so that an administrator's nine fit beside the logo at 800 px.
const ITEM_BOX = "shrink-0 rounded-pill px-2.5 py-2 text-sm font-medium whitespace-nowrap lg:px-4";

interface Highlight {
  left: number;
  width: number;
}

export function NavBar({ items, trailing, reserved = [], active, onSelect }: NavBarProps) {
  const strip = useRef<HTMLDivElement>(null);
  const [highlight, set_highlight] = useState<Highlight | null>(null);
  // An item that arrives or goes (Admin, at sign-in) moves the others without resizing them.
  const item_ids = [...items, ...trailing].map((item) => item.id).join(" ");

  // Before paint: put the highlight under the active item, then bring that item into view.
  useLayoutEffect(() => {
    const element = strip.current;
    if (!element) return;
    const measure = () => {
      const button = [...element.querySelectorAll<HTMLElement>("[data-nav]")].find(
        (item) => item.dataset.nav === active,
      );
      if (!button) return undefined;
      const next = { left: button.offsetLeft, width: button.offsetWidth };
      set_highlight((current) =>
        current && current.left === next.left && current.width === next.width ? current : next,
      );
      return button;
    };
    measure()?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
    // The items change width without the strip changing its own, for one when the page's font
    // has loaded after the first measure: each item is watched as well as the strip.
    const remeasure = () => void measure();
    document.fonts?.addEventListener?.("loadingdone", remeasure);
    const observer = typeof ResizeObserver === "undefined" ? undefined : new ResizeObserver(remeasure);
    observer?.observe(element);
    element.querySelectorAll("[data-nav]").forEach((item) => observer?.observe(item));
    return () => {
      observer?.disconnect();
      document.fonts?.removeEventListener?.("loadingdone", remeasure);
    };
  }, [active, item_ids]);

  const item_button = (item: NavItem) => {
    const current = item.id === active;
    return (
      <button
        key={item.id}
        type="button"
        data-nav={item.id}
        aria-current={current ? "page" : undefined}
        onClick={() => onSelect(item.id)}
        className={
          ITEM_BOX +
          " relative transition-colors duration-base " +
          "focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-accent-soft " +
          (current ? "text-white" : "text-muted hover:text-text")
        }
      >
        {item.label}
      </button>
    );
  };
  const absent = reserved.filter((item) => !trailing.some((shown) => shown.id === item.id));

  return (
    <nav aria-label="Main" className="glass glass-blur anim-drop flex items-center gap-3 rounded-pill p-1.5">
      <img src={logo_url} alt="" width={34} height={34} className="size-[34px] shrink-0 rounded-full" />
      <span className="hidden shrink-0 text-sm font-bold xl:inline">Larkspan</span>
      <div ref={strip} className="no-scrollbar relative flex min-w-0 flex-1 items-center overflow-x-auto">
        {highlight && (
          <span
            aria-hidden="true"
            className="absolute top-0 left-0 h-full rounded-pill bg-(image:--gradient-accent) transition-[translate,width] duration-slow ease-brand"
            style={{ translate: `${highlight.left}px 0`, width: highlight.width }}
          />
        )}
        {items.map(item_button)}
        <span aria-hidden="true" className="min-w-4 flex-1" />
        {trailing.map(item_button)}
        {absent.map((item) => (
          <span key={item.id} aria-hidden="true" data-reserved={item.id} className={ITEM_BOX + " invisible"}>
            {item.label}
          </span>
        ))}
      </div>
    </nav>
  );
}
