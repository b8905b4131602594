// Keyboard-focus outline of interactive components: 2 px in the soft accent, the offset filled with the page background.
export const focus_ring_offset =
  "focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-accent-soft focus-visible:ring-offset-2 focus-visible:ring-offset-bg";

export const focus_ring = "focus-visible:outline-2 focus-visible:outline-offset-0 focus-visible:outline-accent-soft";
