// A Select's list: whether it is open and which way, the option the keys point at (with type-ahead),
// choosing, and closing on a press outside or when the field is turned off.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import {
  first_enabled,
  last_enabled,
  next_enabled,
  opening_active,
  opens_upward,
  previous_enabled,
  type_ahead_match,
  type_ahead_pause,
  type Choosable,
} from "./selectNavigation";

export type SelectListOptions<Option extends Choosable & { value: string }> = {
  options: readonly Option[];
  value: string;
  onChange: (value: string) => void;
  disabled: boolean;
};

export function useSelectList<Option extends Choosable & { value: string }>({
  options,
  value,
  onChange,
  disabled,
}: SelectListOptions<Option>) {
  const root_ref = useRef<HTMLDivElement>(null);
  const control_ref = useRef<HTMLButtonElement>(null);
  const list_ref = useRef<HTMLDivElement>(null);
  const typed_text = useRef("");
  const last_typed_at = useRef(Number.NEGATIVE_INFINITY);

  const [open, set_open] = useState(false);
  const [upward, set_upward] = useState(false);
  const [active, set_active] = useState(-1);

  const chosen_index = options.findIndex((option) => option.value === value);
  const chosen = chosen_index >= 0 ? options[chosen_index] : undefined;

  function open_list() {
    const box = control_ref.current?.getBoundingClientRect();
    set_upward(box ? opens_upward(box, window.innerHeight) : false);
    set_active(opening_active(options, value));
    set_open(true);
  }

  function close_list() {
    set_open(false);
  }

  function choose(index: number) {
    const option = options[index];
    if (!option || option.disabled) return;
    onChange(option.value);
    set_open(false);
    control_ref.current?.focus();
  }

  function type_ahead(character: string) {
    const now = Date.now();
    const letter = character.toLowerCase();
    typed_text.current = now - last_typed_at.current <= type_ahead_pause ? typed_text.current + letter : letter;
    last_typed_at.current = now;
    const match = type_ahead_match(options, active, typed_text.current);
    if (match >= 0) set_active(match);
  }

  function on_key_down(event: KeyboardEvent<HTMLButtonElement>) {
    if (!open) {
      if (["ArrowDown", "ArrowUp", "Enter", " "].includes(event.key)) {
        event.preventDefault();
        open_list();
      }
      return;
    }
    const moves: Record<string, () => number> = {
      ArrowDown: () => next_enabled(options, active),
      ArrowUp: () => previous_enabled(options, active),
      Home: () => first_enabled(options),
      End: () => last_enabled(options),
    };
    if (event.key in moves) {
      event.preventDefault();
      set_active(moves[event.key]());
    } else if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      if (active >= 0) choose(active);
    } else if (event.key === "Escape") {
      // Kept from a surrounding Dialog, which would otherwise close as well.
      event.preventDefault();
      event.stopPropagation();
      close_list();
      control_ref.current?.focus();
    } else if (event.key === "Tab") {
      close_list();
    } else if (event.key.length === 1 && !event.ctrlKey && !event.altKey && !event.metaKey) {
      event.preventDefault();
      type_ahead(event.key);
    }
  }

  // A button clicks itself when Space is let go; the key was already handled on its way down.
  function on_key_up(event: KeyboardEvent<HTMLButtonElement>) {
    if (event.key === " ") event.preventDefault();
  }

  useEffect(() => {
    if (!open) return;
    const on_press = (event: MouseEvent) => {
      if (!root_ref.current?.contains(event.target as Node)) set_open(false);
    };
    document.addEventListener("mousedown", on_press, true);
    return () => document.removeEventListener("mousedown", on_press, true);
  }, [open]);

  // A list open when the field is turned off closes, and stays closed when it is turned on again.
  const [was_disabled, set_was_disabled] = useState(disabled);
  if (disabled !== was_disabled) {
    set_was_disabled(disabled);
    if (disabled) set_open(false);
  }

  useLayoutEffect(() => {
    const list = list_ref.current;
    if (!open || !list || active < 0) return;
    const row = list.querySelector<HTMLElement>(`[data-index="${active}"]`);
    if (!row) return;
    const top = row.offsetTop;
    const bottom = top + row.offsetHeight;
    if (top < list.scrollTop) list.scrollTop = top;
    else if (bottom > list.scrollTop + list.clientHeight) list.scrollTop = bottom - list.clientHeight;
  }, [open, active]);

  return {
    root_ref,
    control_ref,
    list_ref,
    open,
    upward,
    active,
    chosen_index,
    chosen,
    toggle: () => (open ? close_list() : open_list()),
    choose,
    // Pointing at an option makes it the active one; a disabled option is skipped.
    hover: (index: number) => {
      if (!options[index]?.disabled && index !== active) set_active(index);
    },
    on_key_down,
    on_key_up,
  };
}
