import { describe, expect, it } from "vitest";
import { ADAPTER_ACCESS_TEXT, RIGHTS_LINE, rights_line, TUNNEL_PERMISSION_TEXT } from "./rightsLine";

describe("rights_line", () => {
  it("follows only the rights failures themselves", () => {
    expect(rights_line(ADAPTER_ACCESS_TEXT)).toBe(RIGHTS_LINE);
    expect(rights_line(TUNNEL_PERMISSION_TEXT)).toBe(RIGHTS_LINE);
    // A tunnel change waiting for its turn, the library's own words, a text cut or joined to
    // another: none is a refusal of rights as such.
    for (const text of [
      "Another change is still waiting for Windows permission.",
      "libpcap error: socket: Operation not permitted",
      ADAPTER_ACCESS_TEXT.slice(0, -1),
      `Internet sharing could not be turned off. Use Disable Sharing. ${TUNNEL_PERMISSION_TEXT}`,
      "",
    ])
      expect(rights_line(text)).toBeNull();
  });
});
