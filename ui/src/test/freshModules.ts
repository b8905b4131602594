// Fresh copies of the modules that live as long as the page, for tests whose every case starts as
// a new page load does: the fake native side first, then the filter list with its save chain, the
// filters and the active view. Modules a test imports after this, until the next call, share
// these copies.
import { vi } from "vitest";

export async function fresh_page_modules() {
  vi.resetModules();
  const fake = await import("../native/testing/fakeNative");
  const list = await import("../model/filterList");
  const filters = await import("../model/filters");
  const view = await import("../model/activeView");
  return { fake, list, filters, view };
}
