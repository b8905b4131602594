import { defineConfig } from "vitest/config";

// The page's account client against the real sync server on loopback (see integration/server.ts).
export default defineConfig({
  test: {
    environment: "node",
    include: ["integration/**/*.integration.ts"],
    testTimeout: 60000,
    hookTimeout: 60000,
    fileParallelism: false,
  },
});
