// The short fingerprint of a text: the first 16 bytes of its SHA-256, as 32 lower-case hex
// digits (the same form as a tunnel's hash from vpn_sync_list).
export async function fingerprint_text(text: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest).subarray(0, 16), (byte) => byte.toString(16).padStart(2, "0")).join("");
}
