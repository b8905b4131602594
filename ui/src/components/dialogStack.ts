// The open dialogs, oldest first. Escape goes only to the most recently opened dialog that is displayed:
// views stay mounted while hidden, and one Escape must not discard a dialog the user cannot see.

export type OpenDialog = {
  panel: () => HTMLElement | null;
  close: () => void;
};

const open_dialogs: OpenDialog[] = [];

function is_displayed(element: HTMLElement): boolean {
  if (!element.isConnected) return false;
  for (let node: HTMLElement | null = element; node; node = node.parentElement) {
    if (node.hidden || getComputedStyle(node).display === "none") return false;
  }
  return true;
}

function on_key_down(event: KeyboardEvent) {
  if (event.key !== "Escape" || event.defaultPrevented) return;
  for (let index = open_dialogs.length - 1; index >= 0; index -= 1) {
    const panel = open_dialogs[index].panel();
    if (panel && is_displayed(panel)) {
      open_dialogs[index].close();
      return;
    }
  }
}

export function push_dialog(dialog: OpenDialog): () => void {
  open_dialogs.push(dialog);
  if (open_dialogs.length === 1) document.addEventListener("keydown", on_key_down);
  return () => {
    const index = open_dialogs.indexOf(dialog);
    if (index >= 0) open_dialogs.splice(index, 1);
    if (open_dialogs.length === 0) document.removeEventListener("keydown", on_key_down);
  };
}

export function open_dialog_count(): number {
  return open_dialogs.length;
}
