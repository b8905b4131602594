import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The flag set's square variants (`.fi-xx.fis`): no badge uses them, yet they were a fifth of the
// stylesheet that holds back the first paint, and each pulled its own image into the packed page.
// Runs after Tailwind has inlined the set's stylesheet and before Vite collects its images.
const square_flag_rule = /[^{}]*\.fis\b[^{}]*\{[^}]*\}/g;

function drop_square_flags(): Plugin {
  return {
    name: "larkspan:drop-square-flags",
    enforce: "pre",
    transform(code, id) {
      if (!/\.css(\?|$)/.test(id) || !code.includes(".fis")) return null;
      return { code: code.replace(square_flag_rule, ""), map: null };
    },
  };
}

export default defineConfig({
  plugins: [react(), tailwindcss(), drop_square_flags()],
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
