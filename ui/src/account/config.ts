// The account back-end's fixed values. The build hands them in (cmake/page.cmake); without a
// build setting they name the sync server on this machine and its development key.

export const BACKEND_ORIGIN: string = import.meta.env.VITE_LARKSPAN_BACKEND_ORIGIN || "http://127.0.0.1:54321";

export const PUBLISHABLE_KEY: string =
  import.meta.env.VITE_LARKSPAN_PUBLISHABLE_KEY || "lk_publishable_development_loopback_key_000000";

// The page behind password-reset links, on the update server's host.
export const RESET_ADDRESS: string =
  import.meta.env.VITE_LARKSPAN_RESET_ADDRESS || "https://updates.larkspan.app/updates/reset";
