// An effect's read that answers later: the answer, or the failure, is handed on only while the
// effect is live, so one that arrives after the view has closed, or after the inputs it was asked
// for have changed, is dropped rather than shown over newer state.
// Returns the effect's cleanup.
export function answer_while_live<T>(
  pending: Promise<T>,
  answered: (value: T) => void,
  failed: (failure: unknown) => void = () => undefined,
): () => void {
  let live = true;
  pending.then(
    (value) => {
      if (live) answered(value);
    },
    (failure) => {
      if (live) failed(failure);
    },
  );
  return () => {
    live = false;
  };
}
