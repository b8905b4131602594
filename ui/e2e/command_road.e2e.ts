import { beforeEach, describe, expect, test } from "vitest";
import { app_per_test, type TestApp } from "./harness";

// Calls a command from inside the page through the page's own invoke_command road.
async function call_in_page(app: TestApp, name: string, args: Record<string, unknown> = {}) {
  return app.page.evaluate(
    async ([command, command_args]) => {
      try {
        const response = await fetch(`/ipc/${command}`, { method: "POST", body: JSON.stringify(command_args) });
        const text = await response.text();
        return response.status === 200 ? { ok: JSON.parse(text) } : { error: text };
      } catch (error) {
        return { thrown: String(error) };
      }
    },
    [name, args] as const,
  );
}

describe("the command road from the page to the native side", () => {
  const open_app = app_per_test();
  let app: TestApp;
  beforeEach(async () => {
    app = await open_app();
  });

  test("argument errors and unknown names come back as the native side's texts", async () => {
    expect(await call_in_page(app, "getStore", { name: "labels" })).toEqual({ error: "Command getStore not found" });
    expect(await call_in_page(app, "get_store")).toEqual({
      error: "invalid args `name` for command `get_store`: command get_store missing required key name",
    });
    const wrong_kind = await call_in_page(app, "get_store", { name: 5 });
    expect(wrong_kind.error).toMatch(/^invalid args `name` for command `get_store`: /);
  });

  test("the start document carries the content security policy", async () => {
    const response = await app.page.request.get(`${app.url}index.html?x=1`);
    expect(response.status()).toBe(200);
    expect(response.headers()["content-type"]).toBe("text/html");
    expect(response.headers()["content-security-policy"]).toMatch(
      /^default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src /,
    );
  });
});
