import { useEffect, useLayoutEffect, useRef } from "react";

// How long a status line stays before it goes by itself.
export const STATUS_SHOWN_MS = 5000;

export type StatusToastProps = {
  // The line to show; null shows nothing.
  text: string | null;
  // Called when the line has been shown long enough; the owner then sets `text` to null.
  onDone: () => void;
};

// A short line about what just happened ("Saved.", a sync's result), shown over the foot of the
// view so it pushes nothing down, and gone after a few seconds. The live region is always there,
// so screen readers announce each new line.
export function StatusToast({ text, onDone }: StatusToastProps) {
  const done = useRef(onDone);
  useLayoutEffect(() => {
    done.current = onDone;
  });
  useEffect(() => {
    if (text === null) return;
    const timer = window.setTimeout(() => done.current(), STATUS_SHOWN_MS);
    return () => window.clearTimeout(timer);
  }, [text]);
  return (
    <div
      role="status"
      aria-live="polite"
      className="pointer-events-none fixed inset-x-0 bottom-6 z-40 flex justify-center px-6"
    >
      {text !== null && (
        <p className="glass-strong anim-pop pointer-events-auto rounded-md border border-success px-4 py-3 text-sm text-success">
          {text}
        </p>
      )}
    </div>
  );
}
