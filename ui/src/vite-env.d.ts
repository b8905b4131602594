/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_LARKSPAN_BACKEND_ORIGIN?: string;
  readonly VITE_LARKSPAN_PUBLISHABLE_KEY?: string;
  readonly VITE_LARKSPAN_RESET_ADDRESS?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
