// The Capture view's adapters: the list and the one chosen, first the adapter of the last capture.
import { useEffect, useState } from "react";
import { error_text } from "../../model/errorText";
import { capture_commands, type AdapterEntry } from "./capturePolling";

export function useCaptureAdapters(set_alert: (text: string | null) => void) {
  const [adapters, set_adapters] = useState<AdapterEntry[]>([]);
  const [selected, set_selected] = useState<string | null>(null);

  // Adapters and the last adapter, once.
  useEffect(() => {
    let live = true;
    Promise.all([capture_commands.adapters(), capture_commands.settings()]).then(
      ([list, settings]) => {
        if (!live) return;
        set_adapters(list);
        const last = list.find((adapter) => adapter.name === settings.lastAdapter);
        set_selected(last?.name ?? list[0]?.name ?? null);
      },
      (failure) => {
        if (live) set_alert(error_text(failure));
      },
    );
    return () => {
      live = false;
    };
  }, [set_alert]);

  return { adapters, selected, select_adapter: set_selected };
}
