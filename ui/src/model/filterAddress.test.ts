import { describe, expect, it } from "vitest";
import {
  address_box_matches,
  is_complete_address,
  match_address_entry,
  PacketAddress,
  parse_cidr,
  parse_ipv6_groups,
  parse_packet_ipv6,
  read_address_box,
  strict_dotted_quad,
} from "./filterAddress";

function box_matches(entries: string[], address: string): boolean {
  const packet_address = new PacketAddress();
  packet_address.reset(address);
  return address_box_matches(read_address_box(entries), packet_address);
}

describe("strict_dotted_quad", () => {
  it.each([
    ["192.168.1.7", [192, 168, 1, 7]],
    ["0.0.0.0", [0, 0, 0, 0]],
    ["999.1.1.1", [999, 1, 1, 1]],
    ["01.1.1.1", null],
    ["1.1.1", null],
    ["1.1.1.1.1", null],
    ["1..1.1", null],
    ["1.1.1.1000", null],
    ["1.1.1.a", null],
    [" 1.1.1.1", null],
  ])("%s", (text, expected) => {
    expect(strict_dotted_quad(text)).toEqual(expected);
  });
});

describe("parse_ipv6_groups", () => {
  it.each([
    ["::1", [0, 0, 0, 0, 0, 0, 0, 1]],
    ["::", [0, 0, 0, 0, 0, 0, 0, 0]],
    ["2001:db8::1", [0x2001, 0xdb8, 0, 0, 0, 0, 0, 1]],
    ["2001:0DB8:0:0:0:0:0:1", [0x2001, 0xdb8, 0, 0, 0, 0, 0, 1]],
    ["fe80::", [0xfe80, 0, 0, 0, 0, 0, 0, 0]],
    ["::ffff:1.2.3.4", [0, 0, 0, 0, 0, 0xffff, 0x0102, 0x0304]],
    ["1:2:3:4:5:6:10.0.0.1", [1, 2, 3, 4, 5, 6, 0x0a00, 0x0001]],
    ["1:2:3:4:5:6:7:8", [1, 2, 3, 4, 5, 6, 7, 8]],
    ["1:2:3:4:5:6:7", null],
    ["1:2:3:4:5:6:7:8:9", null],
    ["1::2::3", null],
    ["1:2:3:4::5:6:7:8", null],
    ["12345::1", null],
    ["::ffff:1.2.3.256", null],
    ["::ffff:1.2.3", null],
    ["::ffff:01.2.3.4", null],
    ["1.2::3", null],
    ["g::1", null],
    ["1.2.3.4", null],
    ["1:::2", null],
  ])("%s", (text, expected) => {
    expect(parse_ipv6_groups(text)).toEqual(expected);
  });
});

describe("parse_packet_ipv6", () => {
  // The one-scan reading of the usual forms must agree with the full parser on every text.
  it("reads every text as the full parser does", () => {
    let state = 11;
    const pick = (count: number) => {
      state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
      return state % count;
    };
    const pieces = ["::", ":", "0", "1", "a", "F", "ff", "db8", "2001", "ffff", "12345", "1.2.3.4", "g", " "];
    const texts = ["::", "::1", "1::", "2001:db8::1", "2001:DB8:0:0:0:0:0:1", "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7::"];
    for (let round = 0; round < 3000; round += 1) {
      let text = "";
      for (let k = pick(12); k >= 0; k -= 1) text += pieces[pick(pieces.length)];
      texts.push(text);
    }
    let accepted = 0;
    for (const text of texts) {
      const expected = parse_ipv6_groups(text.toLowerCase());
      if (expected) accepted += 1;
      expect(parse_packet_ipv6(text), text).toEqual(expected);
    }
    expect(accepted).toBeGreaterThan(50);
  });
});

describe("is_complete_address", () => {
  it.each([
    ["2001:db8::1", true],
    ["2001:db8::", false],
    ["2001:db8:", false],
    ["192.168.1.1", true],
    ["300.1.1.1", true],
    ["192.168.", false],
    ["192.168.1", false],
  ])("%s is %s", (entry, expected) => {
    expect(is_complete_address(entry)).toBe(expected);
  });
});

describe("parse_cidr", () => {
  it.each([
    ["10.0.0.0/8", { ipv6: false, groups: [10, 0, 0, 0], bits: 8 }],
    [" 192.168.1.0/24 ", { ipv6: false, groups: [192, 168, 1, 0], bits: 24 }],
    ["fe80::/10", { ipv6: true, groups: [0xfe80, 0, 0, 0, 0, 0, 0, 0], bits: 10 }],
    ["::/128", { ipv6: true, groups: [0, 0, 0, 0, 0, 0, 0, 0], bits: 128 }],
    ["10.0.0.0/33", null],
    ["::/129", null],
    ["256.0.0.0/8", null],
    ["10.0.0/8", null],
    ["10.0.0.0/", null],
    ["10.0.0.0/0008", null],
    ["10.0.0.0/x", null],
    ["10.0.0.0/8/8", null],
    ["host/8", null],
  ])("%s", (entry, expected) => {
    expect(parse_cidr(entry)).toEqual(expected);
  });
});

describe("match_address_entry", () => {
  it.each([
    // address starts, by number
    ["192.168.", "192.168.4.9", true],
    ["192.168.1", "192.168.10.1", false],
    ["192.168.1", "192.168.1.7", true],
    ["192.168.1.", "192.168.1.7", true],
    ["10", "10.200.1.1", true],
    ["10", "100.1.1.1", false],
    ["010", "10.1.1.1", true],
    ["10.0.0.1", "10.0.0.1", true],
    ["10.0.0.1", "10.0.0.12", false],
    ["10", "::ffff:10.0.0.1", false],
    // ranges
    ["10.0.0.0/8", "10.200.1.1", true],
    ["10.0.0.0/8", "11.0.0.1", false],
    ["10.0.0.0/8", "::a00:1", false],
    ["192.168.1.128/25", "192.168.1.200", true],
    ["192.168.1.128/25", "192.168.1.100", false],
    ["0.0.0.0/0", "8.8.8.8", true],
    ["fe80::/10", "FE80::1", true],
    ["fe80::/10", "febf::1", true],
    ["fe80::/10", "fec0::1", false],
    ["fe80::/10", "10.0.0.1", false],
    ["2001:db8::/32", "2001:db8:ffff::2", true],
    ["10.0.0.0/33", "10.0.0.1", false],
    // whole IPv6 addresses compare their groups
    ["2001:db8::1", "2001:0db8:0:0:0:0:0:1", true],
    ["::1", "0:0:0:0:0:0:0:1", true],
    ["2001:DB8::1", "2001:db8::1", true],
    ["2001:db8::1", "2001:db8::12", false],
    // incomplete IPv6 entries and other texts compare as text starts
    ["2001:db8:", "2001:db8:ffff::2", true],
    ["2001:db8:", "2001:db9::2", false],
    ["fe80::", "fe80::1", true],
    ["FE80", "fe80::1", true],
    ["router", "router.local", true],
    ["8.8.8.8.8", "8.8.8.8", false],
    // numbers above 255 and leading zeros in the packet's address
    ["10", "10.999.1.1", true],
    ["10.0.0.0/8", "10.999.1.1", true],
    ["10.999", "10.999.1.1", true],
    ["10.1", "10.01.1.1", true],
    ["10.1.", "010.1.1.1", true],
  ])("%s against %s is %s", (entry, address, expected) => {
    expect(match_address_entry(entry, address)).toBe(expected);
    // The box read once gives the same answer, alone and among entries that do not match.
    expect(box_matches([entry], address)).toBe(expected);
    expect(box_matches(["nothing", "7.7.7.7", "fd00::/8", entry, "0.0.0.0/32"], address)).toBe(expected);
  });
});
