import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { download_file } from "./download";

type Saved = { name: string; blob: Blob; revoked: boolean };

let saved: Saved[] = [];

beforeEach(() => {
  saved = [];
  const blobs = new Map<string, Blob>();
  vi.stubGlobal(
    "URL",
    Object.assign(URL, {
      createObjectURL: (blob: Blob) => {
        const address = `blob:test/${blobs.size}`;
        blobs.set(address, blob);
        return address;
      },
      revokeObjectURL: (address: string) => {
        const entry = saved.find((item) => item.blob === blobs.get(address));
        if (entry) entry.revoked = true;
      },
    }),
  );
  vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
    saved.push({ name: this.download, blob: blobs.get(this.href)!, revoked: false });
  });
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

function bytes_of(blob: Blob): Promise<number[]> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(Array.from(new Uint8Array(reader.result as ArrayBuffer)));
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(blob);
  });
}

describe("download_file", () => {
  it.each([
    { case: "an empty text", content: "", type: "text/csv", bytes: [] },
    {
      case: "a text, as UTF-8 without a byte-order mark",
      content: "é,\n",
      type: "text/csv",
      bytes: [0xc3, 0xa9, 0x2c, 0x0a],
    },
    {
      case: "bytes",
      content: new Uint8Array([0xd4, 0xc3, 0xb2, 0xa1]),
      type: "application/vnd.tcpdump.pcap",
      bytes: [0xd4, 0xc3, 0xb2, 0xa1],
    },
  ])("saves $case under the given name and media type", async ({ content, type, bytes }) => {
    download_file("capture-1.out", content, type);
    expect(saved).toHaveLength(1);
    expect(saved[0].name).toBe("capture-1.out");
    expect(saved[0].blob.type).toBe(type);
    expect(saved[0].revoked).toBe(true);
    expect(await bytes_of(saved[0].blob)).toEqual(bytes);
  });

  it("never adds its link to the document", () => {
    download_file("my-filters.json", "[]", "application/json");
    expect(document.querySelector("a")).toBeNull();
  });
});
