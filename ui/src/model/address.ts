// Whether an address text is this computer's side of a packet: a private, loopback or
// link-local address. Read in place, character by character: the Capture view asks this for
// every row it receives.
export function is_local_address(address: string): boolean {
  if (address.includes(":")) return is_local_ipv6(address);
  // Four dot-separated runs of digits (an empty run counts as 0); only the first two count.
  let part = 0;
  let value = 0;
  let first = 0;
  let second = 0;
  for (let i = 0; i <= address.length; i += 1) {
    const code = i < address.length ? address.charCodeAt(i) : 46;
    if (code === 46) {
      if (part === 0) first = value;
      else if (part === 1) second = value;
      part += 1;
      if (part > 4) return false;
      value = 0;
    } else if (code >= 48 && code <= 57) {
      value = value * 10 + (code - 48);
    } else {
      return false;
    }
  }
  if (part !== 4) return false;
  return (
    first === 10 ||
    first === 127 ||
    (first === 192 && second === 168) ||
    (first === 172 && second >= 16 && second <= 31) ||
    (first === 169 && second === 254)
  );
}

function lower_code(address: string, at: number): number {
  const code = address.charCodeAt(at);
  return code >= 65 && code <= 90 ? code + 32 : code;
}

// "::1", or a start of fe8, fe9, fea, feb, fc or fd, in either case.
function is_local_ipv6(address: string): boolean {
  if (address === "::1") return true;
  if (address.length < 2 || lower_code(address, 0) !== 102) return false;
  const second = lower_code(address, 1);
  if (second === 99 || second === 100) return true;
  if (second !== 101 || address.length < 3) return false;
  const third = lower_code(address, 2);
  return third === 56 || third === 57 || third === 97 || third === 98;
}
