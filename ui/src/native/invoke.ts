// The page's one call into the native side.
//
// In the window the page is served from the app's own scheme and calls commands over the
// command scheme ("ipc://localhost/<name>"). Served over http (the test bridge), the same
// calls go to "/ipc/<name>" on the page's own origin. Either way a command is one POST of the
// JSON argument object (in the window a file argument goes as its bytes, in parts: see
// commandBody.ts): status 200 carries the JSON reply, any other status the error text, with which
// the call rejects as a CommandError.

import { json_body, JSON_TYPE, lone_file, send_in_parts } from "./commandBody";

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

function served_over_http(): boolean {
  return window.location.protocol === "http:" || window.location.protocol === "https:";
}

function command_address(name: string): string {
  if (served_over_http()) return `${window.location.origin}/ipc/${encodeURIComponent(name)}`;
  return `ipc://localhost/${encodeURIComponent(name)}`;
}

let files_sent = 0;

// A file in the window goes in parts: each is answered 204 once kept, and the one that completes
// the file (or a refusal on the way) carries the command's answer.
async function send_file(name: string, file: Blob): Promise<Response> {
  files_sent += 1;
  const call = `${Date.now().toString(36)}-${files_sent}`;
  const answer = await send_in_parts(file, call, (type, body) =>
    fetch(command_address(name), { method: "POST", headers: { "Content-Type": type }, body }),
  );
  if (answer === null) throw new CommandError(name, "The file was sent but not answered.");
  return answer;
}

async function send_command(name: string, args: CommandArgs): Promise<unknown> {
  const file = served_over_http() ? null : lone_file(args);
  const response = file
    ? await send_file(name, file)
    : await fetch(command_address(name), {
        method: "POST",
        headers: { "Content-Type": JSON_TYPE },
        body: await json_body(args),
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
