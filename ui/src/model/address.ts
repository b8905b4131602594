// Whether an address text is this computer's side of a packet: a private, loopback or
// link-local address.
export function is_local_address(address: string): boolean {
  if (address.includes(":")) {
    const lower = address.toLowerCase();
    if (lower === "::1") return true;
    return ["fe8", "fe9", "fea", "feb", "fc", "fd"].some((start) => lower.startsWith(start));
  }
  const parts = address.split(".");
  if (parts.length !== 4) return false;
  const numbers: number[] = [];
  for (const part of parts) {
    if (!/^[0-9]*$/.test(part)) return false;
    numbers.push(part === "" ? 0 : Number(part));
  }
  const [first, second] = numbers;
  return (
    first === 10 ||
    first === 127 ||
    (first === 192 && second === 168) ||
    (first === 172 && second >= 16 && second <= 31) ||
    (first === 169 && second === 254)
  );
}
