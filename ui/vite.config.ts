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
    // Flags stay files of their own: inlined, they were six sevenths of the stylesheet that holds
    // back the first paint, while a view shows a few of them. A flag's file is fetched when a badge
    // shows it.
    assetsInlineLimit: (file) => (file.includes("/flag-icons/") ? false : undefined),
  },
  server: { port: 1420, strictPort: true },
});
