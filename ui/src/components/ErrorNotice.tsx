import { rights_line } from "../model/rightsLine";

export type ErrorNoticeProps = {
  // Nothing is shown for no text.
  text: string | null | undefined;
  // The view's calls may fail for want of rights to the network (capture, scan, tunnels): such a
  // failure's text is followed by one line on what to do on Linux.
  rights?: boolean;
};

// An error text in the red box every view uses, announced to screen readers as an alert.
export function ErrorNotice({ text, rights = false }: ErrorNoticeProps) {
  if (text === null || text === undefined || text === "") return null;
  const line = rights ? rights_line(text) : null;
  return (
    <p role="alert" className="rounded-md border border-danger px-4 py-3 text-sm text-danger">
      {text}
      {line !== null && (
        <>
          {" "}
          <span className="mt-1 block">{line}</span>
        </>
      )}
    </p>
  );
}
