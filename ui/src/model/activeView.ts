// The view the shell shows. Every launch starts on Capture.
import { create_store } from "./store";
import type { ViewId } from "./views";

export type { ViewId };

export const active_view = create_store<ViewId>("capture");

export function show_view(id: ViewId): void {
  active_view.set(id);
}
