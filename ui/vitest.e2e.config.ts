import { defineConfig } from "vitest/config";

// Browser end-to-end tests against the real native side (see e2e/harness.ts).
export default defineConfig({
  test: {
    environment: "node",
    include: ["e2e/**/*.e2e.ts"],
    testTimeout: 60000,
    hookTimeout: 60000,
    fileParallelism: false,
    // A poll waits for what the page shows after the native side answered; on a loaded two-core
    // machine that took longer than the default second.
    expect: { poll: { timeout: 15000 } },
  },
});
