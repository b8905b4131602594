import { class_names } from "./classNames";

const two_letters = /^[A-Za-z]{2}$/;

/** The flag-set classes for a region code, or null when the page shows the plain box instead. */
export function flag_class(code: string | null | undefined): string | null {
  return code && two_letters.test(code) ? `fi fi-${code.toLowerCase()}` : null;
}

export type FlagBadgeProps = {
  code: string | null | undefined;
  title?: string;
  className?: string;
};

// A two-letter code shows its 4:3 flag; anything else, or a code the set lacks, the plain box.
export function FlagBadge({ code, title, className }: FlagBadgeProps) {
  const flag = flag_class(code);
  return (
    <span
      title={title}
      aria-hidden={title ? undefined : true}
      className={class_names(
        "inline-block h-3.5 w-5 shrink-0 rounded-sm bg-white/10 align-middle",
        flag && `${flag} bg-cover bg-center outline outline-white/18`,
        className,
      )}
    />
  );
}
