import { useEffect, useId, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { push_dialog } from "./dialogStack";
import { focus_ring } from "./focusRing";
import { keep_tab_inside } from "./focusTrap";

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
  useLayoutEffect(() => {
    on_close_ref.current = onClose;
  });

  // Taken at the first render, before a field of the body can take focus for itself.
  const [opener] = useState(() => document.activeElement);

  useLayoutEffect(() => {
    const panel = panel_ref.current;
    if (panel && !panel.contains(document.activeElement)) panel.focus();
    return () => {
      if (opener instanceof HTMLElement && opener.isConnected) opener.focus();
    };
  }, [opener]);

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
      {/* eslint-disable-next-line jsx-a11y/no-noninteractive-element-interactions -- the dialog itself keeps Tab inside it: a focus trap listens on the dialog, not on a control */}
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
