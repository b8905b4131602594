// The text a view shows for a failed call: the command's error text as it stands (the message
// of the CommandError every failed call rejects with), or another error's message.
export function error_text(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  return String(failure);
}
