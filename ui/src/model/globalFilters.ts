// The global filters and the administrator flag of the signed-in account. Without an account
// (the state until the account is wired in) the list is empty and the flag false.
import type { GlobalFilter } from "./filters";
import { create_store } from "./store";

export interface GlobalFilterState {
  filters: GlobalFilter[];
  admin: boolean;
}

export const global_filters = create_store<GlobalFilterState>({ filters: [], admin: false });
