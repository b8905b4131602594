// The Filters view's state for one visit: the user's and the global filters as the stores hold
// them, the wizard and what it edits, each action with its message, and the filter file's import
// and export.
import { useRef, useState, type ChangeEvent } from "react";
import { download_file, read_file_text } from "../../components";
import { export_filters_text, FILTER_FILE_NAME, import_filters_text } from "../../model/filterFile";
import { filter_list, replace_filters } from "../../model/filterList";
import { blank_filter, new_filter_id, type Filter, type GlobalFilter } from "../../model/filters";
import { global_filters } from "../../model/globalFilters";
import { error_text } from "../../model/errorText";
import { useStore } from "../../model/useStore";
import { filter_messages, with_filter_flipped, with_filter_put, type GlobalFilterOperations } from "./filtersText";

export type Message = { tone: "success" | "error"; text: string };

// The filter the wizard edits: one of the user's own, or a global filter (new ones have no
// `globalId` yet).
export type WizardTarget =
  { kind: "user"; filter: Filter; key: number } | { kind: "global"; filter: Filter | GlobalFilter; key: number };

export function useFiltersView(global_operations: GlobalFilterOperations) {
  const filters = useStore(filter_list);
  const { filters: globals, admin } = useStore(global_filters);
  const [message, set_message] = useState<Message | null>(null);
  const [wizard, set_wizard] = useState<WizardTarget | null>(null);
  const [saving, set_saving] = useState(false);
  const wizard_count = useRef(0);

  const succeed = (text: string) => set_message({ tone: "success", text });
  const fail = (failure: unknown) => set_message({ tone: "error", text: error_text(failure) });

  async function run(action: () => Promise<string>): Promise<boolean> {
    try {
      succeed(await action());
      return true;
    } catch (failure) {
      fail(failure);
      return false;
    }
  }

  function open_wizard(kind: "user" | "global", filter: Filter | GlobalFilter) {
    wizard_count.current += 1;
    set_wizard({ kind, filter: { ...filter }, key: wizard_count.current } as WizardTarget);
  }

  const global_of = (filter: Filter | GlobalFilter) =>
    "globalId" in filter ? globals.find((global) => global.globalId === filter.globalId) : undefined;

  async function save_wizard(filter: Filter | GlobalFilter) {
    if (!wizard) return;
    set_saving(true);
    const saved =
      wizard.kind === "user"
        ? await run(async () => {
            await replace_filters(with_filter_put(filter_list.get(), filter));
            return filter_messages.saved(filter.name);
          })
        : await run(async () => {
            const existing = global_of(filter);
            if (existing) await global_operations.edit(existing.globalId, filter);
            else await global_operations.publish(filter);
            return filter_messages.published(filter.name);
          });
    set_saving(false);
    if (saved) set_wizard(null);
  }

  function switch_filter(filter: Filter) {
    void run(async () => {
      await replace_filters(with_filter_flipped(filter_list.get(), filter.id));
      return filter_messages.switched(filter.name, filter.enabled);
    });
  }

  function delete_filter(filter: Filter) {
    void run(async () => {
      await replace_filters(filter_list.get().filter((kept) => kept.id !== filter.id));
      return filter_messages.deleted(filter.name);
    });
  }

  function switch_global(filter: GlobalFilter) {
    void run(async () => {
      await global_operations.set_override(filter.globalId, !filter.enabled);
      return filter_messages.global_switched(filter.name, filter.enabled);
    });
  }

  function retire_global(filter: GlobalFilter) {
    void run(async () => {
      await global_operations.retire(filter.globalId);
      return filter_messages.retired(filter.name);
    });
  }

  function export_list() {
    const list = filter_list.get();
    download_file(FILTER_FILE_NAME, export_filters_text(list), "application/json");
    succeed(filter_messages.exported(list.length));
  }

  async function import_file(event: ChangeEvent<HTMLInputElement>) {
    const input = event.currentTarget;
    const file = input.files?.[0];
    if (!file) return;
    try {
      const result = import_filters_text(await read_file_text(file));
      if ("error" in result) {
        fail(result.error);
        return;
      }
      await run(async () => {
        await replace_filters([...filter_list.get(), ...result.filters]);
        return filter_messages.imported(result.filters.length);
      });
    } catch (failure) {
      fail(failure);
    } finally {
      input.value = "";
    }
  }

  const is_new =
    wizard === null
      ? false
      : wizard.kind === "user"
        ? !filters.some((kept) => kept.id === wizard.filter.id)
        : global_of(wizard.filter) === undefined;

  // What each part of the page needs: the toolbar, the message, the wizard, the global filters
  // and the user's own.
  return {
    toolbar: {
      admin,
      has_filters: filters.length > 0,
      new_filter: () => open_wizard("user", blank_filter(new_filter_id())),
      new_global: () => open_wizard("global", blank_filter(new_filter_id())),
      export_list,
      import_file: (event: ChangeEvent<HTMLInputElement>) => void import_file(event),
    },
    message,
    clear_message: () => set_message(null),
    wizard: {
      target: wizard,
      is_new,
      saving,
      close: () => set_wizard(null),
      save: (filter: Filter | GlobalFilter) => void save_wizard(filter),
    },
    globals: {
      filters: globals,
      admin,
      switch_filter: switch_global,
      edit_filter: (filter: GlobalFilter) => open_wizard("global", filter),
      retire_filter: retire_global,
    },
    user: {
      filters,
      enabled_count: filters.filter((filter) => filter.enabled).length,
      switch_filter,
      edit_filter: (filter: Filter) => open_wizard("user", filter),
      delete_filter,
    },
  };
}

export type FiltersView = ReturnType<typeof useFiltersView>;
export type FiltersToolbar = FiltersView["toolbar"];
export type GlobalFiltersState = FiltersView["globals"];
export type UserFiltersState = FiltersView["user"];
