// ESLint for the page: TypeScript's rules, the rules of hooks, and accessibility of the markup.
// Run by scripts/lint (npx eslint .) and by the test command.
import js from "@eslint/js";
import jsxA11y from "eslint-plugin-jsx-a11y";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

// The page's names: functions, variables, parameters and class methods in snake_case, as the
// native commands they call are; components (functions and files) in PascalCase; hooks useX;
// constants UPPER_CASE; types PascalCase. Object keys and props stay free: they follow the JSON of
// the native side and React's own names (camelCase).
const SNAKE = "[a-z][a-z0-9]*(?:_[a-z0-9]+)*";
const PASCAL = "[A-Z][A-Za-z0-9]*";
const HOOK = "use[A-Z][A-Za-z0-9]*";
const UPPER = "[A-Z][A-Z0-9]*(?:_[A-Z0-9]+)*";
const name_rule = (...forms) => ({ regex: `^(?:${forms.join("|")})$`, match: true });

// Module files are camelCase (hooks useX), component files PascalCase; a test file is named after
// its module; main.tsx is the page's entry.
// A component's test is a .tsx file named after it; a module's test may be a .tsx file too.
const file_names = {
  meta: { type: "suggestion", schema: [], messages: { name: "File name '{{name}}': {{want}}." } },
  create(context) {
    const file = context.filename.split(/[\\/]/).pop() ?? "";
    const match = /^([^.]+)(\.test)?\.(ts|tsx)$/.exec(file);
    if (!match || file === "main.tsx" || file === "vite-env.d.ts") return {};
    const [, base, test, kind] = match;
    const ok = kind === "tsx" && !test ? /^[A-Z][A-Za-z0-9]*$/.test(base) : /^[A-Za-z][A-Za-z0-9]*$/.test(base);
    const want = kind === "tsx" && !test ? "a component file is PascalCase" : "a module file is camelCase";
    return ok ? {} : { Program: (node) => context.report({ node, messageId: "name", data: { name: file, want } }) };
  },
};

export default tseslint.config(
  { ignores: ["dist/", "node_modules/", ".vitest/"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  reactHooks.configs.flat["recommended-latest"] ?? reactHooks.configs["recommended-latest"],
  jsxA11y.flatConfigs.recommended,
  {
    languageOptions: {
      ecmaVersion: 2022,
      globals: { ...globals.browser },
    },
    rules: {
      // Arguments named with a leading underscore are there for a signature's sake.
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
      // A missed dependency is a stale value: a fault, not a style question.
      "react-hooks/exhaustive-deps": "error",
    },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    plugins: { larkspan: { rules: { "file-names": file_names } } },
    rules: {
      "larkspan/file-names": "error",
      "@typescript-eslint/naming-convention": [
        "error",
        { selector: "function", format: null, custom: name_rule(SNAKE, PASCAL, HOOK) },
        { selector: ["variable", "parameter"], modifiers: ["destructured"], format: null },
        // A leading underscore marks a name kept for a signature's or a pattern's sake.
        {
          selector: "variable",
          format: null,
          leadingUnderscore: "allow",
          custom: name_rule(SNAKE, UPPER, PASCAL, HOOK, ""),
        },
        { selector: "parameter", format: null, leadingUnderscore: "allow", custom: name_rule(SNAKE, "") },
        { selector: "classMethod", format: null, custom: name_rule(SNAKE) },
        { selector: "typeLike", format: ["PascalCase"] },
      ],
    },
  },
  {
    files: ["e2e/**/*.ts", "*.config.ts", "*.config.js"],
    languageOptions: { globals: { ...globals.node } },
  },
);
