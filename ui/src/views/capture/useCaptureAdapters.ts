// The Capture view's adapters: the list and the one chosen, first the adapter of the last capture.
import { useEffect, useState } from "react";
import { error_text } from "../../model/errorText";
import { answer_while_live } from "../../model/whileLive";
import { capture_commands, type AdapterEntry } from "./capturePolling";

export function useCaptureAdapters(set_alert: (text: string | null) => void) {
  const [adapters, set_adapters] = useState<AdapterEntry[]>([]);
  const [selected, set_selected] = useState<string | null>(null);

  // Adapters and the last adapter, once.
  useEffect(
    () =>
      answer_while_live(
        Promise.all([capture_commands.adapters(), capture_commands.settings()]),
        ([list, settings]) => {
          set_adapters(list);
          const last = list.find((adapter) => adapter.name === settings.lastAdapter);
          set_selected(last?.name ?? list[0]?.name ?? null);
        },
        (failure) => set_alert(error_text(failure)),
      ),
    [set_alert],
  );

  return { adapters, selected, select_adapter: set_selected };
}
