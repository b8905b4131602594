// The page's request forms from a real browser page on another loopback origin (as the test
// bridge serves the page): preflights with the page's headers, every method, and the replies
// readable by the page.
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { chromium, type Browser } from "playwright-core";
import { afterAll, beforeAll, expect, it } from "vitest";
import { DEV_KEY, start_server, type RunningServer } from "./server";

let server: RunningServer;
let page_server: Server;
let browser: Browser;

beforeAll(async () => {
  server = await start_server();
  page_server = createServer((_request, response) => {
    response.setHeader("Content-Type", "text/html");
    response.end("<!doctype html><title>page</title>");
  });
  await new Promise<void>((ready) => page_server.listen(0, "127.0.0.1", ready));
  browser = await chromium.launch({ executablePath: process.env.LARKSPAN_CHROMIUM ?? "/usr/bin/chromium" });
});

afterAll(async () => {
  await browser?.close();
  page_server?.close();
  await server?.stop();
});

it("answers the page's requests across origins", async () => {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${(page_server.address() as AddressInfo).port}/`);
  const statuses = await page.evaluate(
    async ({ origin, key }) => {
      const headers = (token?: string, extra: Record<string, string> = {}) => ({
        apikey: key,
        Authorization: `Bearer ${token ?? key}`,
        "Content-Type": "application/json",
        ...extra,
      });
      const signed_up = await fetch(`${origin}/functions/v1/account`, {
        method: "POST",
        headers: headers(),
        body: JSON.stringify({ action: "signup", username: "browser", email: "b@example.org", password: "password12" }),
      });
      const tokens = await signed_up.json();
      const token: string = tokens.access_token;
      const upsert = { Prefer: "resolution=merge-duplicates,return=minimal" };
      const pushed = await fetch(`${origin}/rest/v1/ip_entries?on_conflict=user_id,address`, {
        method: "POST",
        headers: headers(token, upsert),
        body: JSON.stringify([{ address: "192.0.2.7", label: "x", deleted: false }]),
      });
      const marked = await fetch(`${origin}/rest/v1/ip_entries?address=eq.192.0.2.7`, {
        method: "PATCH",
        headers: headers(token, { Prefer: "return=minimal" }),
        body: JSON.stringify({ deleted: true }),
      });
      const renamed = await fetch(`${origin}/functions/v1/account`, {
        method: "POST",
        headers: headers(undefined, { "x-user-token": token }),
        body: JSON.stringify({ action: "rename", username: "browser2" }),
      });
      const unshared = await fetch(
        `${origin}/rest/v1/shared_items?owner_id=eq.${tokens.user.id}&kind=eq.ip&name=eq.IP%20Storage`,
        { method: "DELETE", headers: headers(token) },
      );
      const read = await fetch(`${origin}/rest/v1/ip_entries?select=address,label,updated_at,deleted&limit=10000`, {
        headers: headers(token),
      });
      const rows = await read.json();
      const out = await fetch(`${origin}/auth/v1/logout`, { method: "POST", headers: headers(token) });
      return [
        signed_up.status,
        pushed.status,
        marked.status,
        renamed.status,
        unshared.status,
        read.status,
        rows[0].deleted,
        out.status,
      ];
    },
    { origin: server.origin, key: DEV_KEY },
  );
  expect(statuses).toEqual([200, 201, 204, 200, 204, 200, true, 204]);
});
