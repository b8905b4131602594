/** Saves a text (stored as UTF-8 without a byte-order mark) or the bytes of a file under the given name. */
export function download_file(name: string, content: string | Uint8Array | ArrayBuffer, media_type: string): void {
  const part: BlobPart = typeof content === "string" || content instanceof ArrayBuffer ? content : copy_bytes(content);
  download_blob(name, new Blob([part], { type: media_type }));
}

/** Saves raw content under the given name through the web view's own download handling. Reports nothing. */
export function download_blob(name: string, blob: Blob): void {
  const address = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = address;
  link.download = name;
  link.click();
  URL.revokeObjectURL(address);
}

// A view of a shared buffer cannot go into a Blob; copy it into a buffer of its own.
function copy_bytes(bytes: Uint8Array): Uint8Array<ArrayBuffer> {
  const copy = new Uint8Array(bytes.byteLength);
  copy.set(bytes);
  return copy;
}
