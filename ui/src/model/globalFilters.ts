// The global filters and the administrator flag of the signed-in account (the shell loads them
// through the sharing module); without an account the list is empty and the flag false.
import type { GlobalFilter } from "./filters";
import { create_store } from "./store";

export interface GlobalFilterState {
  filters: GlobalFilter[];
  admin: boolean;
}

export const global_filters = create_store<GlobalFilterState>({ filters: [], admin: false });
