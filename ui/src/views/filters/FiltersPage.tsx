import { useRef, type ReactNode } from "react";
import {
  Badge,
  Button,
  Card,
  EditDeleteButtons,
  EmptyState,
  ErrorNotice,
  IconBase,
  StatusToast,
  Switch,
  ViewHeader,
} from "../../components";
import { describe_filter } from "../../model/filterChecks";
import type { Filter } from "../../model/filters";
import { FilterWizard } from "./FilterWizard";
import type { GlobalFilterOperations } from "./filtersText";
import { useFiltersView, type FiltersToolbar, type GlobalFiltersState, type UserFiltersState } from "./useFiltersView";

export type FiltersPageProps = {
  globalOperations: GlobalFilterOperations;
};

export function FiltersPage({ globalOperations }: FiltersPageProps) {
  const view = useFiltersView(globalOperations);
  const { message, wizard } = view;
  const { target } = wizard;
  return (
    <div className="view-enter flex w-full flex-col gap-6">
      <ViewHeader title="Filters">
        A filter is either a <strong>Show</strong> filter, which keeps only the packets it matches, or a{" "}
        <strong>Hide</strong> filter, which removes them. A packet must match every box you fill in. With several Show
        filters on, a packet that matches any of them stays. A Hide filter always wins. With none on, everything is
        shown.
      </ViewHeader>
      <Toolbar view={view.toolbar} />
      <StatusToast text={message?.tone === "success" ? message.text : null} onDone={view.clear_message} />
      {message?.tone === "error" && <ErrorNotice text={message.text} />}
      {target && (
        <FilterWizard
          key={target.key}
          filter={target.filter}
          isNew={wizard.is_new}
          saving={wizard.saving}
          onClose={wizard.close}
          onSave={wizard.save}
        />
      )}
      {view.globals.filters.length > 0 && <GlobalFilters view={view.globals} />}
      <UserFilters view={view.user} />
    </div>
  );
}

function Toolbar({ view }: { view: FiltersToolbar }) {
  const file_input = useRef<HTMLInputElement>(null);
  return (
    <div className="flex flex-wrap gap-3">
      <Button onClick={view.new_filter}>New filter</Button>
      {view.admin && (
        <Button variant="secondary" onClick={view.new_global}>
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
        onChange={view.import_file}
      />
      <Button variant="secondary" disabled={!view.has_filters} onClick={view.export_list}>
        Export
      </Button>
    </div>
  );
}

function GlobalFilters({ view }: { view: GlobalFiltersState }) {
  const { filters: globals, admin } = view;
  return (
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
            onSwitch={() => view.switch_filter(filter)}
            actions={
              admin && (
                <>
                  <Button
                    size="sm"
                    variant="secondary"
                    aria-label={`Edit ${filter.name} for everyone`}
                    onClick={() => view.edit_filter(filter)}
                  >
                    Edit
                  </Button>
                  <Button
                    size="sm"
                    variant="danger"
                    aria-label={`Retire ${filter.name} for everyone`}
                    onClick={() => view.retire_filter(filter)}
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
  );
}

function UserFilters({ view }: { view: UserFiltersState }) {
  const { filters } = view;
  return (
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
            <p className="text-sm text-muted">{`${filters.length} saved · ${view.enabled_count} on`}</p>
          </div>
          <ul className="flex flex-col">
            {filters.map((filter) => (
              <FilterRow
                key={filter.id}
                filter={filter}
                switch_label={`Switch ${filter.name} on`}
                onSwitch={() => view.switch_filter(filter)}
                actions={
                  <EditDeleteButtons
                    name={filter.name}
                    onEdit={() => view.edit_filter(filter)}
                    onDelete={() => view.delete_filter(filter)}
                  />
                }
              />
            ))}
          </ul>
        </>
      )}
    </Card>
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
