// Moving the active option of a Select among its enabled options. -1 stands for "no active option".

export type Choosable = { label: string; disabled?: boolean };

/** Room in px that the list wants below the control before it considers opening upward. */
export const room_wanted_below = 280;
/** Longest pause in ms between two keys of one type-ahead word. */
export const type_ahead_pause = 700;

function enabled_indices(options: readonly Choosable[]): number[] {
  const indices: number[] = [];
  options.forEach((option, index) => {
    if (!option.disabled) indices.push(index);
  });
  return indices;
}

export function first_enabled(options: readonly Choosable[]): number {
  return options.findIndex((option) => !option.disabled);
}

export function last_enabled(options: readonly Choosable[]): number {
  return options.findLastIndex((option) => !option.disabled);
}

/** The next enabled option after `active`; stays on the last one; the first one when none is active. */
export function next_enabled(options: readonly Choosable[], active: number): number {
  if (active < 0) return first_enabled(options);
  for (let index = active + 1; index < options.length; index += 1) {
    if (!options[index].disabled) return index;
  }
  return active;
}

/** The previous enabled option before `active`; stays on the first one; the last one when none is active. */
export function previous_enabled(options: readonly Choosable[], active: number): number {
  if (active < 0) return last_enabled(options);
  for (let index = active - 1; index >= 0; index -= 1) {
    if (!options[index].disabled) return index;
  }
  return active;
}

/** The option that is active when the list opens: the enabled chosen one, else the first enabled one. */
export function opening_active<T extends Choosable & { value: string }>(options: readonly T[], value: string): number {
  const chosen = options.findIndex((option) => !option.disabled && option.value === value);
  return chosen >= 0 ? chosen : first_enabled(options);
}

/**
 * The first enabled option whose label begins with `typed` (lower case), searched from the one after
 * `active`, wrapping round to end with `active` itself; -1 when none matches.
 */
export function type_ahead_match(options: readonly Choosable[], active: number, typed: string): number {
  const enabled = enabled_indices(options);
  const start = active < 0 ? 0 : enabled.indexOf(active) + 1;
  for (let step = 0; step < enabled.length; step += 1) {
    const index = enabled[(start + step) % enabled.length];
    if (options[index].label.toLowerCase().startsWith(typed)) return index;
  }
  return -1;
}

/** Whether the list opens upward, from the control's box and the window's height. */
export function opens_upward(control: { top: number; bottom: number }, window_height: number): boolean {
  const below = window_height - control.bottom;
  const above = control.top;
  return below < room_wanted_below && above > below;
}
