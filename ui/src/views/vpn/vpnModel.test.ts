import { describe, expect, it } from "vitest";
import type { VpnStatusReply } from "../../native/replies";
import { tunnel } from "./testing";
import { delete_label, next_selection, peer_heading, shown_number, tunnel_name_from_file } from "./vpnModel";

const status = (...names: string[]): VpnStatusReply => ({
  installed: true,
  tunnels: names.map((name) => tunnel(name)),
});

describe("tunnel_name_from_file", () => {
  it.each([
    ["My Office VPN.CONF", "My-Office-VPN"],
    ["home.conf", "home"],
    ["home.Conf", "home"],
    ["a_b=c+d.e-f.conf", "a_b=c+d.e-f"],
    ["wg0", "wg0"],
    ["trip.conf.conf", "trip.conf"],
    ["Büro 🚀.conf", "B-ro--"],
    ["x".repeat(40) + ".conf", "x".repeat(32)],
    ["ab cd".repeat(8) + ".conf", "ab-cd".repeat(6) + "ab"],
  ])("%s gives %s", (file, name) => {
    expect(tunnel_name_from_file(file)).toBe(name);
  });

  it.each([".conf", ".CONF", ""])("refuses %j", (file) => {
    expect(tunnel_name_from_file(file)).toBeNull();
  });
});

describe("next_selection", () => {
  it("keeps a listed tunnel, else takes the first, else none", () => {
    expect(next_selection(status("a", "b"), "b")).toBe("b");
    expect(next_selection(status("a", "b"), "gone")).toBe("a");
    expect(next_selection(status("a", "b"), null)).toBe("a");
    expect(next_selection(status(), "a")).toBeNull();
    expect(next_selection(status(), null)).toBeNull();
  });
});

describe("texts of a tunnel", () => {
  it("asks about a name of up to 8 characters by name, about a longer one as it", () => {
    expect(delete_label("home", false)).toBe("Delete");
    expect(delete_label("home", true)).toBe("Delete home?");
    expect(delete_label("abcdefgh", true)).toBe("Delete abcdefgh?");
    expect(delete_label("abcdefghi", true)).toBe("Delete it?");
    expect(delete_label("office-berlin", true)).toBe("Delete it?");
  });

  it("numbers peers only when there are several", () => {
    expect(peer_heading(0, 1)).toBe("Peer");
    expect([0, 1].map((index) => peer_heading(index, 2))).toEqual(["Peer 1", "Peer 2"]);
  });

  it("shows a listen port or MTU only when set and not 0", () => {
    expect(shown_number(null)).toBeNull();
    expect(shown_number(0)).toBeNull();
    expect(shown_number(1420)).toBe("1420");
  });
});
