// Signing up from the Settings view's account card, as a user does; the account is signed in
// when this returns.
import type { Page } from "playwright-core";

export async function create_account(page: Page, username: string): Promise<void> {
  await page.locator('nav [data-nav="settings"]').click();
  const account = page.locator(".card", { has: page.getByRole("heading", { name: "Account sync (optional)" }) });
  await account.getByRole("button", { name: "Create account" }).click();
  await account.getByLabel("Username").fill(username);
  await account.getByLabel("Email").fill(`${username}@example.org`);
  await account.getByLabel("Password", { exact: true }).fill("correct horse");
  await account.getByLabel("Confirm password").fill("correct horse");
  await account.getByRole("button", { name: "Create account" }).click();
  await account.getByText("Signed in as").waitFor();
}
