import { defineConfig } from "vitest/config";

// Browser end-to-end tests against the real native side (see e2e/harness.ts).
export default defineConfig({
  test: {
    environment: "node",
    include: ["e2e/**/*.e2e.ts"],
    testTimeout: 60000,
    hookTimeout: 60000,
    fileParallelism: false,
  },
});
