import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

export default defineConfig({
  plugins: [react(), tailwindcss()],
  base: "/",
  build: {
    // The native build passes its own output folder with --outDir.
    outDir: "dist",
    emptyOutDir: true,
  },
  server: { port: 1420, strictPort: true },
});
