export type ErrorNoticeProps = {
  // Nothing is shown for no text.
  text: string | null | undefined;
};

// An error text in the red box every view uses, announced to screen readers as an alert.
export function ErrorNotice({ text }: ErrorNoticeProps) {
  if (text === null || text === undefined || text === "") return null;
  return (
    <p role="alert" className="rounded-md border border-danger px-4 py-3 text-sm text-danger">
      {text}
    </p>
  );
}
