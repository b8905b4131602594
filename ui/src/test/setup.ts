import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";

// Vitest runs without globals, so Testing Library cannot unmount between tests by itself.
afterEach(cleanup);

// `waitFor` and `findBy…` wait for what the page shows, not for a time: give a busy machine
// longer than the one-second default before calling it a failure.
configure({ asyncUtilTimeout: 10000 });
