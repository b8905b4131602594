import { useRef, useState, type ChangeEvent, type ReactNode } from "react";
import {
  Badge,
  Button,
  Card,
  download_file,
  EmptyState,
  ErrorNotice,
  IconBase,
  read_file_text,
  StatusToast,
  Switch,
} from "../../components";
import { describe_filter } from "../../model/filterChecks";
import { export_filters_text, FILTER_FILE_NAME, import_filters_text } from "../../model/filterFile";
import { filter_list, replace_filters } from "../../model/filterList";
import { blank_filter, new_filter_id, type Filter, type GlobalFilter } from "../../model/filters";
import { global_filters } from "../../model/globalFilters";
import { error_text } from "../../model/errorText";
import { useStore } from "../../model/useStore";
import { FilterWizard } from "./FilterWizard";
import { filter_messages, with_filter_flipped, with_filter_put, type GlobalFilterOperations } from "./filtersText";

type Message = { tone: "success" | "error"; text: string };

// The filter the wizard edits: one of the user's own, or a global filter (new ones have no
// `globalId` yet).
type WizardTarget =
  { kind: "user"; filter: Filter; key: number } | { kind: "global"; filter: Filter | GlobalFilter; key: number };

export type FiltersPageProps = {
  globalOperations: GlobalFilterOperations;
};

export function FiltersPage({ globalOperations }: FiltersPageProps) {
  const filters = useStore(filter_list);
  const { filters: globals, admin } = useStore(global_filters);
  const [message, set_message] = useState<Message | null>(null);
  const [wizard, set_wizard] = useState<WizardTarget | null>(null);
  const [saving, set_saving] = useState(false);
  const file_input = useRef<HTMLInputElement>(null);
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
            if (existing) await globalOperations.edit(existing.globalId, filter);
            else await globalOperations.publish(filter);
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
      await globalOperations.set_override(filter.globalId, !filter.enabled);
      return filter_messages.global_switched(filter.name, filter.enabled);
    });
  }

  function retire_global(filter: GlobalFilter) {
    void run(async () => {
      await globalOperations.retire(filter.globalId);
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
  const enabled_count = filters.filter((filter) => filter.enabled).length;

  return (
    <div className="view-enter flex w-full flex-col gap-6">
      <div className="flex flex-col gap-2">
        <h1>Filters</h1>
        <p className="text-muted">
          A filter is either a <strong>Show</strong> filter, which keeps only the packets it matches, or a{" "}
          <strong>Hide</strong> filter, which removes them. A packet must match every box you fill in. With several Show
          filters on, a packet that matches any of them stays. A Hide filter always wins. With none on, everything is
          shown.
        </p>
      </div>
      <div className="flex flex-wrap gap-3">
        <Button onClick={() => open_wizard("user", blank_filter(new_filter_id()))}>New filter</Button>
        {admin && (
          <Button variant="secondary" onClick={() => open_wizard("global", blank_filter(new_filter_id()))}>
            New global filter
          </Button>
        )}
        <Button variant="secondary" onClick={() => file_input.current?.click()}>
          Import
        </Button>
        <input
          ref={file_input}
          type="file"
          accept=".json,application/json"
          aria-label="Choose a filter file to import"
          className="hidden"
          onChange={(event) => void import_file(event)}
        />
        <Button variant="secondary" disabled={filters.length === 0} onClick={export_list}>
          Export
        </Button>
      </div>
      <StatusToast text={message?.tone === "success" ? message.text : null} onDone={() => set_message(null)} />
      {message?.tone === "error" && <ErrorNotice text={message.text} />}
      {wizard && (
        <FilterWizard
          key={wizard.key}
          filter={wizard.filter}
          isNew={is_new}
          saving={saving}
          onClose={() => set_wizard(null)}
          onSave={(filter) => void save_wizard(filter)}
        />
      )}
      {globals.length > 0 && (
        <Card className="flex flex-col gap-4" aria-labelledby="global-filters-heading">
          <div className="flex flex-col gap-1">
            <h2 id="global-filters-heading">Global filters</h2>
            <p className="text-sm text-muted">
              {`${globals.length} published · on by default, turn one off below for just your account`}
            </p>
          </div>
          <ul className="flex flex-col">
            {globals.map((filter) => (
              <FilterRow
                key={filter.globalId}
                filter={filter}
                switch_label={`Switch ${filter.name} on for you`}
                global
                onSwitch={() => switch_global(filter)}
                actions={
                  admin && (
                    <>
                      <Button
                        size="sm"
                        variant="secondary"
                        aria-label={`Edit ${filter.name} for everyone`}
                        onClick={() => open_wizard("global", filter)}
                      >
                        Edit
                      </Button>
                      <Button
                        size="sm"
                        variant="danger"
                        aria-label={`Retire ${filter.name} for everyone`}
                        onClick={() => retire_global(filter)}
                      >
                        Retire
                      </Button>
                    </>
                  )
                }
              />
            ))}
          </ul>
        </Card>
      )}
      <Card className="flex flex-col gap-4" aria-labelledby={filters.length > 0 ? "user-filters-heading" : undefined}>
        {filters.length === 0 ? (
          <EmptyState
            icon={<FunnelIcon />}
            title="No filters yet"
            body="Press New filter to make your first one. Filters stay on this computer unless you turn on sync in Settings."
          />
        ) : (
          <>
            <div className="flex flex-col gap-1">
              <h2 id="user-filters-heading">Your filters</h2>
              <p className="text-sm text-muted">{`${filters.length} saved · ${enabled_count} on`}</p>
            </div>
            <ul className="flex flex-col">
              {filters.map((filter) => (
                <FilterRow
                  key={filter.id}
                  filter={filter}
                  switch_label={`Switch ${filter.name} on`}
                  onSwitch={() => switch_filter(filter)}
                  actions={
                    <>
                      <Button
                        size="sm"
                        variant="secondary"
                        aria-label={`Edit ${filter.name}`}
                        onClick={() => open_wizard("user", filter)}
                      >
                        Edit
                      </Button>
                      <Button
                        size="sm"
                        variant="ghost"
                        aria-label={`Delete ${filter.name}`}
                        onClick={() => delete_filter(filter)}
                      >
                        Delete
                      </Button>
                    </>
                  }
                />
              ))}
            </ul>
          </>
        )}
      </Card>
    </div>
  );
}

function FilterRow(props: {
  filter: Filter;
  switch_label: string;
  global?: boolean;
  onSwitch: () => void;
  actions: ReactNode;
}) {
  const { filter } = props;
  const show = filter.mode !== "hide";
  return (
    <li className="flex flex-wrap items-center gap-3 border-t border-border py-3 first:border-t-0">
      <Switch label={props.switch_label} checked={filter.enabled} onChange={props.onSwitch} />
      <div className="flex min-w-0 flex-1 flex-col gap-1">
        <div className="flex flex-wrap items-center gap-2">
          {props.global && <Badge tone="accent">Global</Badge>}
          <Badge tone={show ? "success" : "danger-soft"}>{show ? "Show" : "Hide"}</Badge>
          <span className="font-semibold break-all text-text">{filter.name}</span>
        </div>
        <p className="text-sm break-all text-muted">{describe_filter(filter)}</p>
      </div>
      <div className="flex gap-2">{props.actions}</div>
    </li>
  );
}

function FunnelIcon() {
  return (
    <IconBase size={24}>
      <path d="M3 4.5h14l-5.5 6.5v4.5l-3-1.5v-3z" />
    </IconBase>
  );
}
