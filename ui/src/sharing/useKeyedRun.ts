import { useState, type RefObject } from "react";
import { error_text } from "../model/errorText";

export type KeyedRun = {
  // The key of the action under way, whose button shows that it works; null when none is.
  busy: string | null;
  // Runs `action` under `key`, then `after` with its result while the card is still shown. A
  // failure of either becomes the card's error; the error shown before is cleared first.
  run: <T>(key: string, action: () => Promise<T>, after: (result: T) => Promise<void> | void) => Promise<void>;
};

// The actions of a card's list rows, each row's button known by its own key. `live` is false once
// the card has gone, after which nothing is set.
export function useKeyedRun(live: RefObject<boolean>, set_error: (text: string) => void): KeyedRun {
  const [busy, set_busy] = useState<string | null>(null);
  async function run<T>(key: string, action: () => Promise<T>, after: (result: T) => Promise<void> | void) {
    set_error("");
    set_busy(key);
    try {
      const result = await action();
      if (live.current) await after(result);
    } catch (failure) {
      if (live.current) set_error(error_text(failure));
    } finally {
      // A later action's key stays.
      if (live.current) set_busy((current) => (current === key ? null : current));
    }
  }
  return { busy, run };
}
