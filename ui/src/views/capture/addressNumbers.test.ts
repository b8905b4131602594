import { describe, expect, it } from "vitest";
import { AddressNumbers, text_hash } from "./addressNumbers";

// A text made anew from its characters, so that equal texts are not the same string.
const fresh = (text: string) => [...text].join("");

describe("AddressNumbers", () => {
  it("numbers texts in the order first seen, as a Map would, across the table's growth", () => {
    const numbers = new AddressNumbers();
    const expected = new Map<string, number>();
    // Repeats, texts that differ only in case or by one character, IPv4 and IPv6, the empty text.
    const texts = Array.from({ length: 30_000 }, (_, i) => {
      const k = (i * 7919) % 12_000;
      if (k % 5 === 0) return `2A00:1450::${k.toString(16)}`;
      if (k % 5 === 1) return `2a00:1450::${k.toString(16)}`;
      return k === 2 ? "" : `10.${k >> 8}.${k & 255}.1`;
    });
    for (const text of texts) {
      if (!expected.has(text)) expected.set(text, expected.size);
      expect(numbers.number(fresh(text))).toBe(expected.get(text));
    }
    expect(numbers.size).toBe(expected.size);
    expect(numbers.texts.slice(0, numbers.size)).toEqual([...expected.keys()]);
    for (const [text, id] of expected) expect(numbers.find(fresh(text))).toBe(id);
    expect(numbers.find("10.0.0.2")).toBe(-1);
    expect(numbers.find("2a00:1450::")).toBe(-1);
  });

  it("keeps every number when room is made ahead, however much", () => {
    const texts = Array.from({ length: 5_000 }, (_, i) => `172.${i >> 8}.${i & 255}.9`);
    for (const room of [0, 10, 1_000, 3_000, 100_000]) {
      const numbers = new AddressNumbers();
      for (const text of texts.slice(0, 1_500)) numbers.number(text);
      numbers.reserve(room);
      for (const text of texts) numbers.number(fresh(text));
      expect(numbers.texts.slice(0, numbers.size)).toEqual(texts);
      texts.forEach((text, id) => expect(numbers.find(fresh(text))).toBe(id));
    }
  });

  it("answers texts found again, those of the same length and last character taking turns", () => {
    // "10.0.0.1" and "10.0.0.A" share a length and the low bits of their last character; the
    // empty text is asked for after others, so that nothing found before stands in for it.
    const numbers = new AddressNumbers();
    const texts = ["10.0.0.1", "10.0.0.A", "", "fd00::1", "10.0.0.1", "10.0.0.A", "", "10.0.0.1", "10.0.0.Q"];
    expect(texts.map((text) => numbers.number(fresh(text)))).toEqual([0, 1, 2, 3, 0, 1, 2, 0, 4]);
    expect(numbers.find("10.0.0.A")).toBe(1);
    expect(numbers.find("")).toBe(2);
  });

  it("tells apart two texts of the same hash", () => {
    // With a multiplier of 1 the hash only xors the characters, so texts of the same characters
    // in another order collide.
    const keys = { start: 0, multiplier: 1 };
    const [a, b] = ["10.2.3.4", "4.3.2.10"];
    expect(text_hash(a, keys)).toBe(text_hash(b, keys));
    const numbers = new AddressNumbers(keys);
    expect(numbers.number(a)).toBe(0);
    expect(numbers.find(b)).toBe(-1);
    expect(numbers.number(b)).toBe(1);
    expect(numbers.number(fresh(a))).toBe(0);
    expect(numbers.find(fresh(b))).toBe(1);
  });

  it("hashes with random keys of its own, so texts that collide under one table's keys part under another's", () => {
    const [first, second] = [new AddressNumbers().keys, new AddressNumbers().keys];
    expect(first).not.toEqual(second);
    for (const keys of [first, second]) expect(keys.multiplier % 2).not.toBe(0);
    // Texts that collide under FNV's fixed multiplier from one start, and under a multiplier of
    // 1 from any, are apart under a dense multiplier.
    const pairs = [
      ["1.80.139.1", "3.169.74.1", 0x811c9dc5, 0x01000193],
      ["10.2.3.4", "4.3.2.10", 0, 1],
    ] as const;
    for (const [a, b, start, multiplier] of pairs) {
      expect(text_hash(a, { start, multiplier })).toBe(text_hash(b, { start, multiplier }));
      expect(text_hash(a, { start, multiplier: 0x2545f491 })).not.toBe(text_hash(b, { start, multiplier: 0x2545f491 }));
    }
  });
});
