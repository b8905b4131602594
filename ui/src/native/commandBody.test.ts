import { beforeAll, describe, expect, test } from "vitest";
import { file_parts, json_body, lone_file, PART_BYTES } from "./commandBody";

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

async function all_parts(file: Blob, call: string) {
  const parts = [];
  for await (const part of file_parts(file, call)) parts.push(part);
  return parts;
}

describe("a file sent to a command", () => {
  // Sizes around the part's length: the parts join to the file byte for byte, in order, and each
  // names its place; a file of no bytes is still sent, as one empty part.
  test.each([0, 1, PART_BYTES - 1, PART_BYTES, PART_BYTES + 1, 2 * PART_BYTES + 5])(
    "of %i bytes goes in parts that join to it",
    async (size) => {
      const bytes = new Uint8Array(size);
      for (let i = 0; i < size; i += 1) bytes[i] = (i * 7 + (i >> 12)) & 0xff;
      const parts = await all_parts(new Blob([bytes]), "c1");
      const count = Math.max(1, Math.ceil(size / PART_BYTES));
      expect(parts.map((part) => part.type)).toEqual(
        Array.from({ length: count }, (_, k) => `application/octet-stream; call=c1; part=${k}; parts=${count}`),
      );
      const joined = new Uint8Array(size);
      let at = 0;
      for (const part of parts) {
        joined.set(new Uint8Array(part.body), at);
        at += part.body.byteLength;
      }
      expect(at).toBe(size);
      // (toEqual on megabytes of bytes takes minutes)
      expect(joined.findIndex((value, i) => value !== bytes[i])).toBe(-1);
    },
  );

  test("goes as bytes only when it is the call's one argument; in JSON it is base64 text", async () => {
    const file = new Blob([new Uint8Array([0, 250, 7, 1])]);
    expect(lone_file({ data: file })).toBe(file);
    expect(lone_file({ data: "AAAA" })).toBeNull();
    expect(lone_file({ data: file, name: "x" })).toBeNull();
    expect(JSON.parse(await json_body({ data: file, name: "x" }))).toEqual({ data: "APoHAQ==", name: "x" });
    expect(await json_body({ name: "x", on: true })).toBe('{"name":"x","on":true}');
  });
});
