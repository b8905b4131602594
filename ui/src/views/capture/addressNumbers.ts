// Numbers for address texts, 0, 1, 2… in the order first seen, in an open-addressing table of
// our own rather than a `Map`: a capture file of mostly new addresses numbers about a million
// texts at once, and a `Map` asked whether a text is known and then told its number searches and
// grows its own larger buckets twice per text. Here one search finds a text's number or the free
// slot where it goes, and the table holds one 32-bit number per slot. Texts are told apart by
// their characters, as a `Map` tells them apart; only the search is cheaper.

// The texts come from packets, whose source addresses anyone can choose: with a hash known in
// advance, a sender could pick addresses that all land in one run of slots and make every search
// walk it. Each table therefore hashes with keys of its own, drawn at random: the start and the
// multiplier of a multiply-and-xor hash. Both are needed: with a fixed, sparse multiplier (as
// FNV's) a pair of texts that collide from one start collide from a good share of the others.
export interface HashKeys {
  start: number;
  // Odd, so that each step is a one-to-one map of the state.
  multiplier: number;
}

export function random_hash_keys(): HashKeys {
  const [start, multiplier] = crypto.getRandomValues(new Int32Array(2));
  return { start: start!, multiplier: multiplier! | 1 };
}

// A hash of the text's characters under `keys`, then mixed so that the low bits, which pick the
// slot, depend on every character.
export function text_hash(text: string, keys: HashKeys): number {
  const multiplier = keys.multiplier;
  let h = keys.start;
  for (let i = 0; i < text.length; i += 1) h = Math.imul(h ^ text.charCodeAt(i), multiplier);
  h ^= h >>> 16;
  h = Math.imul(h, 0x7feb352d);
  return h ^ (h >>> 15);
}

const FIRST_SLOTS = 1024;

// Texts found again are kept in a small table of their own, placed by their length and last
// character (no hash), so that the next search for the same text compares it with one and is
// done. Every row has a local end, and a home network has a few dozen hosts at most: in a file
// of mostly new addresses half the searches are for one of those, and each would otherwise hash
// the text and read the large table. Only texts found again are kept, and only in a free place:
// the local ends come first, and on a table of thousands of remote addresses taking turns in a
// place, replacing the text kept there on each search wrote more than it saved. A text placed
// where another is kept just searches as before.
const RECENT_SLOTS = 256;

function recent_place(text: string): number {
  return ((text.length << 4) | (text.charCodeAt(text.length - 1) & 15)) & (RECENT_SLOTS - 1);
}

export class AddressNumbers {
  constructor(readonly keys: HashKeys = random_hash_keys()) {}

  // The texts by number: `size` of them, maybe with room after (see `reserve`).
  private list: string[] = [];
  private count = 0;
  // One number per slot, 0 for an empty one: the text's number + 1 in the bits of `mask`, and the
  // hash's bits above them, so that a search compares the text itself only when those agree. At
  // most half the slots are taken, so a number + 1 fits below the mask and a search ends after a
  // few slots. Four bytes a slot, not a hash and a number: a file of a million new addresses
  // writes the table's slots at random, and every page of memory not touched before costs a fault.
  private slots = new Int32Array(FIRST_SLOTS);
  private mask = FIRST_SLOTS - 1;
  // Per place (see `recent_place`) a text found lately and its number + 1 (0 while none is).
  private readonly recent_texts = new Array<string>(RECENT_SLOTS).fill("");
  private readonly recent_ids = new Int32Array(RECENT_SLOTS);

  get size(): number {
    return this.count;
  }

  // The texts by number, [0, size) of it; read it again after numbering, which may replace it.
  get texts(): readonly string[] {
    return this.list;
  }

  // The text's number, or -1 when it has none.
  find(text: string): number {
    const hash = text_hash(text, this.keys);
    const { slots, mask, list: texts } = this;
    const high = hash & ~mask;
    for (let slot = hash & mask; ; slot = (slot + 1) & mask) {
      const entry = slots[slot]!;
      if (entry === 0) return -1;
      if ((entry & ~mask) === high && texts[(entry & mask) - 1] === text) return (entry & mask) - 1;
    }
  }

  // The text's number, given the next one (`size`) when the text is new.
  number(text: string): number {
    const place = recent_place(text);
    const recent = this.recent_ids[place]!;
    if (recent !== 0 && this.recent_texts[place] === text) return recent - 1;
    const hash = text_hash(text, this.keys);
    const { slots, mask, list: texts } = this;
    const high = hash & ~mask;
    let slot = hash & mask;
    for (; ; slot = (slot + 1) & mask) {
      const entry = slots[slot]!;
      if (entry === 0) break;
      if ((entry & ~mask) === high && texts[(entry & mask) - 1] === text) {
        if (recent === 0) {
          this.recent_texts[place] = text;
          this.recent_ids[place] = entry & mask;
        }
        return (entry & mask) - 1;
      }
    }
    const id = this.count;
    this.count += 1;
    if (id < texts.length) texts[id] = text;
    else texts.push(text);
    slots[slot] = high | (id + 1);
    if (2 * this.count > mask + 1) this.grow();
    return id;
  }

  // Makes room for `count` texts in all, so that numbering up to that many grows the table and
  // the list at most once now rather than step by step: each step of a large table or list
  // writes it anew, and fresh memory is costly to touch.
  reserve(count: number): void {
    let slots = this.mask + 1;
    while (2 * count > slots) slots *= 2;
    if (slots > this.mask + 1) this.grow(slots);
    if (count > this.list.length) {
      const list = new Array<string>(count);
      for (let id = 0; id < this.count; id += 1) list[id] = this.list[id]!;
      this.list = list;
    }
  }

  // Places each text again in `count` slots (by default twice as many). Its hash is worked out
  // anew, as a slot keeps only the bits above the old mask: the table grows seldom (a file of new
  // addresses makes room once, see `reserve`), and keeping every hash would be four more bytes
  // per text of fresh memory.
  private grow(count = 2 * (this.mask + 1)): void {
    const slots = new Int32Array(count);
    const mask = count - 1;
    const { list: texts, keys } = this;
    for (let id = 0; id < this.count; id += 1) {
      const hash = text_hash(texts[id]!, keys);
      let slot = hash & mask;
      while (slots[slot] !== 0) slot = (slot + 1) & mask;
      slots[slot] = (hash & ~mask) | (id + 1);
    }
    this.slots = slots;
    this.mask = mask;
  }
}
