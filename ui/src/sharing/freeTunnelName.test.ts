import { describe, expect, it } from "vitest";
import { clean_tunnel_name, free_tunnel_name } from "./freeTunnelName";

describe("free_tunnel_name", () => {
  const cases: Array<[string, string, string, string[], string]> = [
    ["free name kept", "home", "bob", [], "home"],
    ["taken: the owner's name joins", "home", "bob", ["home"], "home-bob"],
    ["blanks and other characters become hyphens", "my tünnel", "bob", [], "my-t-nnel"],
    ["one hyphen per UTF-16 unit", "a😀b", "bob", [], "a--b"],
    ["cut to 32", "x".repeat(40), "bob", [], "x".repeat(32)],
    ["both taken: numbered from 2", "home", "bob", ["home", "home-bob"], "home-2"],
    ["numbered past the taken ones", "home", "bob", ["home", "home-bob", "home-2", "home-3"], "home-4"],
    ["an empty wanted name uses the second candidate", "", "bob", [], "-bob"],
    ["numbers cut the name to 28", "y".repeat(40), "bob", ["y".repeat(32)], "y".repeat(28) + "-2"],
  ];
  it.each(cases)("%s", (_what, wanted, owner, taken, expected) => {
    expect(free_tunnel_name(wanted, owner, new Set(taken))).toBe(expected);
  });

  it("when 2 to 99 are taken, a time number that is itself free", () => {
    const taken = new Set(["t", "t-o"]);
    for (let k = 2; k <= 99; k += 1) taken.add(`t-${k}`);
    const name = free_tunnel_name("t", "o", taken);
    expect(name).toMatch(/^t-\d{1,5}$/);
    expect(taken.has(name)).toBe(false);
  });

  it("cleans to the tunnel-name alphabet", () => {
    expect(clean_tunnel_name("a_=+.-Z9 /\\")).toBe("a_=+.-Z9---");
  });
});
