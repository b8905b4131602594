import { beforeAll, describe, expect, test } from "vitest";
import { file_parts, json_body, lone_file, send_in_parts } from "./commandBody";

// jsdom's Blob has no arrayBuffer (a browser's has): it is read through jsdom's FileReader here.
beforeAll(() => {
  if (typeof Blob.prototype.arrayBuffer === "function") return;
  Blob.prototype.arrayBuffer = function (this: Blob) {
    return new Promise<ArrayBuffer>((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result as ArrayBuffer);
      reader.onerror = () => reject(reader.error);
      reader.readAsArrayBuffer(this);
    });
  };
});

function file_of(size: number): { bytes: Uint8Array; file: Blob } {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i += 1) bytes[i] = (i * 7 + (i >> 3)) & 0xff;
  return { bytes, file: new Blob([bytes]) };
}

// A stand-in for the window's scheme: keeps each part's bytes where its type says they go (as the
// native side reads the type) and answers a part only once the sender has as many unanswered as it
// may (or the first part, or the last has gone), the latest first, so that answers come out of
// order: 204, then 200 from the part that completes the file; or 400 for the part `refuse` (once it
// has gone, every part is answered at once).
function scheme(in_flight: number, options: { refuse?: number } = {}) {
  const posted: number[] = [];
  const log = { posted, most_unanswered: 0, kept: null as Uint8Array | null, first_answered: false };
  const waiting: (() => void)[] = [];
  let arrived = 0;
  const post = async (type: string, body: ArrayBuffer): Promise<Response> => {
    const fields = Object.fromEntries(
      type
        .split("; ")
        .slice(1)
        .map((field) => field.split("=")),
    ) as Record<string, string>;
    const [part, parts, size] = [Number(fields.part), Number(fields.parts), Number(fields.size)];
    if (part > 0 && !log.first_answered) throw new Error(`part ${part} went before the first was answered`);
    posted.push(part);
    log.kept ??= new Uint8Array(size);
    log.kept.set(new Uint8Array(body), part * Math.ceil(size / parts));
    const answered = new Promise<void>((resolve) => waiting.push(resolve));
    log.most_unanswered = Math.max(log.most_unanswered, waiting.length);
    const refused = options.refuse !== undefined && posted.includes(options.refuse);
    if (part === 0 || waiting.length >= in_flight || part === parts - 1 || refused) {
      while (waiting.length > 0) waiting.pop()?.();
    }
    await answered;
    if (part === 0) log.first_answered = true;
    if (part === options.refuse) return new Response("refused", { status: 400 });
    arrived += 1;
    return arrived === parts ? new Response("answer", { status: 200 }) : new Response(null, { status: 204 });
  };
  return { post, log };
}

describe("a file sent to a command", () => {
  // Sizes around the part's length (4 bytes here): the parts cover the file in order, none empty
  // and none longer than a part may be, every one but the last of the length the native side
  // places it by; a file of no bytes is still sent, as one empty part.
  test.each([0, 1, 3, 4, 5, 8, 9, 13, 16])("of %i bytes is split where the native side places its parts", (size) => {
    const parts = file_parts(size, "c1", 4);
    const count = Math.max(1, Math.ceil(size / 4));
    const length = Math.ceil(size / count);
    expect(parts.map((part) => part.type)).toEqual(
      Array.from(
        { length: count },
        (_, k) => `application/octet-stream; call=c1; part=${k}; parts=${count}; size=${size}`,
      ),
    );
    parts.forEach((part, k) => {
      expect(part.start).toBe(k * length);
      expect(part.end - part.start).toBeLessThanOrEqual(4);
      if (size > 0) expect(part.end).toBeGreaterThan(part.start);
    });
    expect(parts[parts.length - 1].end).toBe(size);
  });

  // The first part alone, then never more than the parts allowed in flight; the parts join to
  // the file byte for byte, and the answer is the one that is not 204, whichever part it came on.
  test.each([
    [0, 3],
    [1, 3],
    [5, 3],
    [23, 1],
    [23, 3],
    [64, 4],
  ])("of %i bytes with %i parts in flight arrives whole and is answered", async (size, in_flight) => {
    const { bytes, file } = file_of(size);
    const { post, log } = scheme(in_flight);
    const answer = await send_in_parts(file, "c1", post, in_flight, 4);
    expect(await answer?.text()).toBe("answer");
    expect(log.posted).toEqual(Array.from({ length: Math.max(1, Math.ceil(size / 4)) }, (_, k) => k));
    expect(log.most_unanswered).toBeLessThanOrEqual(in_flight);
    if (size >= 16 && in_flight > 1) expect(log.most_unanswered).toBe(in_flight);
    // (toEqual on many bytes is slow)
    expect(log.kept?.findIndex((value, i) => value !== bytes[i])).toBe(-1);
  });

  // A refused first part sends nothing more; a refusal later on is the answer, and no part goes
  // after it is seen.
  test.each([0, 4])("refused at part %i gets the refusal", async (refuse) => {
    const { post, log } = scheme(3, { refuse });
    const answer = await send_in_parts(file_of(64).file, "c1", post, 3, 4);
    expect(answer?.status).toBe(400);
    expect(await answer?.text()).toBe("refused");
    expect(Math.max(...log.posted)).toBeLessThanOrEqual(refuse + 3);
    if (refuse === 0) expect(log.posted).toEqual([0]);
  });

  test("goes as bytes only when it is the call's one argument; in JSON it is base64 text", async () => {
    const file = new Blob([new Uint8Array([0, 250, 7, 1])]);
    expect(lone_file({ data: file })).toBe(file);
    expect(lone_file({ data: "AAAA" })).toBeNull();
    expect(lone_file({ data: file, name: "x" })).toBeNull();
    expect(JSON.parse(await json_body({ data: file, name: "x" }))).toEqual({ data: "APoHAQ==", name: "x" });
    expect(await json_body({ name: "x", on: true })).toBe('{"name":"x","on":true}');
  });
});
