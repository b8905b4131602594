import { useEffect, useId, useLayoutEffect, useRef, type ReactNode } from "react";
import { push_dialog } from "./dialog_stack";
import { focus_ring } from "./focus_ring";
import { keep_tab_inside } from "./focus_trap";

export type DialogProps = {
  open: boolean;
  onClose: () => void;
  title: string;
  children?: ReactNode;
};

export function Dialog(props: DialogProps) {
  return props.open ? <OpenDialogPanel {...props} /> : null;
}

function OpenDialogPanel({ onClose, title, children }: DialogProps) {
  const title_id = useId();
  const panel_ref = useRef<HTMLDivElement>(null);
  const on_close_ref = useRef(onClose);
  on_close_ref.current = onClose;

  // Taken at the first render, before a field of the body can take focus for itself.
  const opener_ref = useRef<Element | null | undefined>(undefined);
  if (opener_ref.current === undefined) opener_ref.current = document.activeElement;

  useLayoutEffect(() => {
    const panel = panel_ref.current;
    if (panel && !panel.contains(document.activeElement)) panel.focus();
    const opener = opener_ref.current;
    return () => {
      if (opener instanceof HTMLElement && opener.isConnected) opener.focus();
    };
  }, []);

  useEffect(
    () =>
      push_dialog({
        panel: () => panel_ref.current,
        close: () => on_close_ref.current(),
      }),
    [],
  );

  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/55 p-4 backdrop-blur-[4px]">
      <div
        ref={panel_ref}
        role="dialog"
        aria-modal="true"
        aria-labelledby={title_id}
        tabIndex={-1}
        onKeyDown={keep_tab_inside}
        className="glass-strong anim-pop w-full max-w-md rounded-lg p-6 outline-none"
      >
        <div className="flex items-center justify-between gap-4">
          <h2 id={title_id} className="text-lg font-semibold text-text">
            {title}
          </h2>
          <button
            type="button"
            aria-label="Close dialog"
            onClick={() => on_close_ref.current()}
            className={`grid size-8 shrink-0 place-items-center rounded-pill text-lg leading-none text-muted transition-colors duration-base hover:bg-white/10 hover:text-text ${focus_ring}`}
          >
            ×
          </button>
        </div>
        <div className="mt-4">{children}</div>
      </div>
    </div>
  );
}
