// The name under which a shared tunnel is added: its own name when free, else with the
// sharer's name, else numbered. Every result has at most 32 characters of the tunnel-name
// alphabet.

// One "-" for each UTF-16 code unit outside the alphabet.
export function clean_tunnel_name(text: string): string {
  return text.replace(/[^A-Za-z0-9_=+.-]/g, "-");
}

export function free_tunnel_name(wanted: string, owner: string, taken: ReadonlySet<string>): string {
  const first = clean_tunnel_name(wanted).slice(0, 32);
  const second = clean_tunnel_name(`${wanted}-${owner}`).slice(0, 32);
  for (const candidate of [first, second]) {
    if (candidate !== "" && !taken.has(candidate)) return candidate;
  }
  for (let k = 2; k <= 99; k += 1) {
    const numbered = `${first.slice(0, 28)}-${k}`;
    if (!taken.has(numbered)) return numbered;
  }
  // Adding a tunnel replaces a file of the same name, so even this last form is tested: the
  // next number is tried until one is free.
  const start = Date.now() % 100_000;
  for (let step = 0; step < 100_000; step += 1) {
    const timed = `${first.slice(0, 24)}-${(start + step) % 100_000}`;
    if (!taken.has(timed)) return timed;
  }
  return `${first.slice(0, 24)}-${start}`;
}
