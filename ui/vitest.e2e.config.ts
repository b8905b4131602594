import { defineConfig } from "vitest/config";

// Browser end-to-end tests against the real native side (see e2e/harness.ts).
export default defineConfig({
  test: {
    environment: "node",
    include: ["e2e/**/*.e2e.ts"],
    // Only a guard against a hang: a test that starts two native sides and a sync server and
    // reloads their pages took 66 s on a two-core machine with clang-tidy running beside it, so a
    // guard near a minute fails a test for the machine's speed.
    testTimeout: 240000,
    hookTimeout: 120000,
    fileParallelism: false,
    // A poll waits for what the page shows after the native side answered; on a loaded two-core
    // machine that took longer than the default second.
    expect: { poll: { timeout: 15000 } },
  },
});
