import { Button, type ButtonProps } from "../components";

export type RunButtonProps = Omit<ButtonProps, "loading" | "onClick"> & {
  // The key its action runs under (useKeyedRun): the button shows that it works while that key
  // is the one under way.
  runKey: string;
  busy: string | null;
  // Runs the action under the key.
  onRun: (key: string) => Promise<void>;
};

// The small button of a list row that runs the row's action under the row's own key.
export function RunButton({ runKey, busy, onRun, variant = "secondary", ...rest }: RunButtonProps) {
  return (
    <Button
      type="button"
      size="sm"
      variant={variant}
      {...rest}
      loading={busy === runKey}
      onClick={() => void onRun(runKey)}
    />
  );
}
