// The body of one command call. The arguments travel as one JSON object, except a file: a command
// whose one argument is a file is called with the file itself (a Blob). In the window its bytes go
// as they are, in parts (file_parts below): no base64 and no JSON text of tens of megabytes to
// build, post and read again. Over http (the test bridge) the file goes as base64 text in the
// argument object, the form the command also takes.
import { bytes_to_base64 } from "./base64";
import type { CommandArgs } from "./invoke";

export const JSON_TYPE = "application/json";

// WebKitGTK carries a body of tens of megabytes from the page to the UI process several times
// slower than the same bytes in bodies of a few megabytes, and most of what a part costs it is the
// first touch of the fresh memory each copy of the part takes: parts of 1 MiB, whose memory is
// given back and taken again while it is still mapped, cost it fewer of those than parts of 4.
export const PART_BYTES = 1024 * 1024;
// Parts posted and not yet answered, at most: the UI process reads one while the page posts the
// next.
export const PARTS_IN_FLIGHT = 2;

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
  start: number;
  end: number;
}

// The parts of a file of `size` bytes, in order, each with the content type that places it
// ("application/octet-stream; call=ID; part=K; parts=N; size=BYTES"): as few as hold at most
// PART_BYTES each, as even as whole bytes allow (every part but the last holds
// ceil(size / parts) bytes, which is where the native side puts each). An empty file is one empty
// part.
export function file_parts(size: number, call: string, part_bytes = PART_BYTES): FilePart[] {
  const parts = Math.max(1, Math.ceil(size / part_bytes));
  const length = Math.ceil(size / parts);
  return Array.from({ length: parts }, (_, part) => ({
    type: `application/octet-stream; call=${call}; part=${part}; parts=${parts}; size=${size}`,
    start: part * length,
    end: Math.min(size, (part + 1) * length),
  }));
}

type Transferable = ArrayBuffer & { transfer?: (length: number) => ArrayBuffer };

// Frees a buffer's memory at once: moved into an empty buffer, it is left with none. Engines
// without `transfer` keep it until the buffer is collected.
function release(buffer: ArrayBuffer): void {
  (buffer as Transferable).transfer?.(0);
}

export type PostPart = (type: string, body: ArrayBuffer) => Promise<Response>;

// Sends a file in parts: the first alone (it starts the file on the native side, which refuses a
// later part without it), then the rest in order with up to `in_flight` posted at once, each
// read from the file while those before it are sent. Each part is answered 204 once kept; the
// answer is the first other response (the command's, from the part that completed the file, or
// a refusal), or none.
export async function send_in_parts(
  file: Blob,
  call: string,
  post: PostPart,
  in_flight = PARTS_IN_FLIGHT,
  part_bytes = PART_BYTES,
): Promise<Response | null> {
  const parts = file_parts(file.size, call, part_bytes);
  const read_part = (part: number): Promise<ArrayBuffer> => {
    const reading = file.slice(parts[part].start, parts[part].end).arrayBuffer();
    // A part read ahead and never posted (an earlier part was refused) fails unheard.
    reading.catch(() => undefined);
    return reading;
  };
  // Parts read ahead of the one being posted, by number.
  const reads = new Map<number, Promise<ArrayBuffer>>();
  const sent = { answer: null as Response | null };
  const posting = new Set<Promise<void>>();
  for (let part = 0; part < parts.length && sent.answer === null; part += 1) {
    const reading = reads.get(part) ?? read_part(part);
    reads.delete(part);
    for (let ahead = part + 1; ahead <= Math.min(part + in_flight, parts.length - 1); ahead += 1) {
      if (!reads.has(ahead)) reads.set(ahead, read_part(ahead));
    }
    const body = await reading;
    const posted: Promise<void> = post(parts[part].type, body).then((response) => {
      // The part's memory is given back now rather than at the engine's next collection, so that
      // the parts after it reuse it instead of touching fresh pages (about 40 % fewer page faults
      // in the page's process for a 32 MB file).
      release(body);
      posting.delete(posted);
      if (response.status !== 204) sent.answer ??= response;
    });
    posting.add(posted);
    // The first part is answered before the others go; then a part waits for room.
    const room = part === 0 ? 1 : in_flight;
    while (posting.size >= room && sent.answer === null) await Promise.race(posting);
  }
  await Promise.all(posting);
  return sent.answer;
}
