import { describe, expect, it } from "vitest";
import { is_local_address } from "./address";

describe("is_local_address", () => {
  it.each([
    ["10.0.0.1", true],
    ["127.0.0.1", true],
    ["127.0.0.2", true],
    ["192.168.1.20", true],
    ["172.16.0.1", true],
    ["172.31.255.255", true],
    ["172.15.0.1", false],
    ["172.32.0.1", false],
    ["169.254.10.1", true],
    ["8.8.8.8", false],
    ["192.169.0.1", false],
    ["10..0.1", true],
    [".0.0.1", false],
    ["10.0.0", false],
    ["10.0.0.1.5", false],
    ["10.a.0.1", false],
    ["10.0.0.999", true],
    ["::1", true],
    ["FE80::1", true],
    ["feb0::1", true],
    ["fec0::1", false],
    ["fd00::5", true],
    ["FC00::", true],
    ["2001:db8::1", false],
    ["", false],
    ["0010.0.0.1", true],
    ["1e1.0.0.1", false],
    ["10.0.0.-1", false],
    ["10.0.0.1 ", false],
    ["...", false],
    ["fE9a::", true],
    ["fe", false],
    ["f", false],
    ["fd", false],
    ["fd:", true],
    ["::2", false],
  ])("%s is local: %s", (address, local) => {
    expect(is_local_address(address)).toBe(local);
  });
});
