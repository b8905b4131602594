const BASE64_PIECE = 32_768;

// The window's engine has base64 built in (Uint8Array's toBase64): a 32 MB file takes it a tenth of
// a second where the pieces below, joined and handed to btoa, take seconds and hold the page's
// thread. Engines without it (the test bridge's browsers, Node.js) join the pieces.
type WithBase64 = Uint8Array & { toBase64?: () => string };

export function bytes_to_base64(bytes: Uint8Array): string {
  const built_in = (bytes as WithBase64).toBase64;
  if (typeof built_in === "function") return built_in.call(bytes);
  let binary = "";
  for (let start = 0; start < bytes.length; start += BASE64_PIECE) {
    binary += String.fromCharCode(...bytes.subarray(start, start + BASE64_PIECE));
  }
  return btoa(binary);
}
