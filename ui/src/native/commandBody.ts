// The body of one command call. The arguments travel as one JSON object, except a file: a command
// whose one argument is a file is called with the file itself (a Blob). In the window its bytes go
// as they are, in parts (file_parts below): no base64 and no JSON text of tens of megabytes to
// build, post and read again. Over http (the test bridge) the file goes as base64 text in the
// argument object, the form the command also takes.
import { bytes_to_base64 } from "./base64";
import type { CommandArgs } from "./invoke";

export const JSON_TYPE = "application/json";

// WebKitGTK carries a body of tens of megabytes from the page to the UI process several times
// slower than the same bytes in bodies of a few megabytes; a 32 MB file goes in 8 parts.
export const PART_BYTES = 4 * 1024 * 1024;

// The call's argument when it is the only one and a file.
export function lone_file(args: CommandArgs): Blob | null {
  const values = Object.values(args);
  return values.length === 1 && values[0] instanceof Blob ? values[0] : null;
}

async function with_files_as_base64(args: CommandArgs): Promise<CommandArgs> {
  const text_args: CommandArgs = {};
  for (const [key, value] of Object.entries(args)) {
    text_args[key] = value instanceof Blob ? bytes_to_base64(new Uint8Array(await value.arrayBuffer())) : value;
  }
  return text_args;
}

// The arguments as JSON text, a file among them as base64 text.
export async function json_body(args: CommandArgs): Promise<string> {
  const has_file = Object.values(args).some((value) => value instanceof Blob);
  return JSON.stringify(has_file ? await with_files_as_base64(args) : args);
}

export interface FilePart {
  type: string;
  body: ArrayBuffer;
}

// The parts of a file, in order, each with the content type that places it
// ("application/octet-stream; call=ID; part=K; parts=N"); an empty file is one empty part. Each
// part is read from the file while the one before it is sent.
export async function* file_parts(file: Blob, call: string): AsyncGenerator<FilePart> {
  const parts = Math.max(1, Math.ceil(file.size / PART_BYTES));
  const read = (part: number) => file.slice(part * PART_BYTES, (part + 1) * PART_BYTES).arrayBuffer();
  let next = read(0);
  for (let part = 0; part < parts; part += 1) {
    const body = await next;
    if (part + 1 < parts) next = read(part + 1);
    yield { type: `application/octet-stream; call=${call}; part=${part}; parts=${parts}`, body };
  }
}
