import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["./src/test/setup.ts"],
    // Rendering under a loaded machine can take seconds; no test here depends on a short wait.
    testTimeout: 30000,
    // Loading a view with every module it imports can take long on a busy machine.
    hookTimeout: 60000,
  },
});
