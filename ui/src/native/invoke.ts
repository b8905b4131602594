// The page's one call into the native side.
//
// In the window the page is served from the app's own scheme and calls commands over the
// command scheme ("ipc://localhost/<name>"). Served over http (the test bridge), the same
// calls go to "/ipc/<name>" on the page's own origin. Either way a command is one POST of the
// JSON argument object: status 200 carries the JSON reply, any other status the error text,
// with which the call rejects as a CommandError.

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };
export type CommandArgs = Record<string, unknown>;

// How every failed call rejects: `message` is the native side's error text exactly as it came
// (views show it unchanged), `command` the name that was called. A call that never reached the
// native side carries the browser's own description.
export class CommandError extends Error {
  readonly command: string;
  constructor(command: string, text: string) {
    super(text);
    this.name = "CommandError";
    this.command = command;
  }
}

function text_of(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  return String(failure);
}

function command_address(name: string): string {
  if (window.location.protocol === "http:" || window.location.protocol === "https:") {
    return `${window.location.origin}/ipc/${encodeURIComponent(name)}`;
  }
  return `ipc://localhost/${encodeURIComponent(name)}`;
}

async function send_command(name: string, args: CommandArgs): Promise<unknown> {
  const response = await fetch(command_address(name), {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(args),
  });
  const text = await response.text();
  if (response.status !== 200) throw new CommandError(name, text);
  return text === "" ? null : JSON.parse(text);
}

// Replaced by tests with an in-memory fake of the native side.
let transport: (name: string, args: CommandArgs) => Promise<unknown> = send_command;

export function set_command_transport(next: (name: string, args: CommandArgs) => Promise<unknown>): void {
  transport = next;
}

export async function invoke_command<T = unknown>(name: string, args: CommandArgs = {}): Promise<T> {
  try {
    return (await transport(name, args)) as T;
  } catch (failure) {
    throw failure instanceof CommandError ? failure : new CommandError(name, text_of(failure));
  }
}
