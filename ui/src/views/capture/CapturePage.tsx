import { memo, useRef } from "react";
import { Button, Card, ErrorNotice, Select } from "../../components";
import { AddressList } from "./AddressList";
import { ColumnsMenu } from "./ColumnsMenu";
import { grouped } from "./exports";
import { PacketTable } from "./PacketTable";
import { TRAFFIC_ROW_LIMIT } from "./captureTraffic";
import { useCaptureView, type CaptureView } from "./useCaptureView";

type Run = CaptureView["run"];
type Layout = CaptureView["layout"];

export function CapturePage() {
  const { run, messages, filters, layout, lists, edits, exports } = useCaptureView();
  const ips = layout.mode === "ips";
  return (
    // The view takes the content area's height: its blocks keep their room and only the IP list
    // or the packet table scrolls, in its own box. Low windows tighten the spacing and put the
    // intro line beside the heading, where it fits, rather than under it.
    <div className="view-enter flex h-full min-h-0 w-full flex-1 flex-col gap-4 [@media(max-height:760px)]:gap-2">
      <div className="flex flex-col gap-2 [@media(max-height:760px)]:flex-row [@media(max-height:760px)]:flex-wrap [@media(max-height:760px)]:items-baseline [@media(max-height:760px)]:gap-x-4 [@media(max-height:760px)]:gap-y-0">
        <h1 className="[@media(max-height:760px)]:text-[30px]">Capture</h1>
        <p className="text-muted">Watch traffic on one of your network adapters, or open a saved capture file.</p>
      </div>
      <ControlCard run={run} match_count={filters.any_filter_on ? lists.filtered_traffic.length : null} />
      <FilterBar filters={filters} />
      {!ips && (
        <ExportBar
          exports={exports}
          layout={layout}
          status={messages.status}
          row_count={lists.table_rows.length}
          traffic_count={lists.all_traffic.length}
          onClear={run.clear_table}
        />
      )}
      <ErrorNotice text={messages.alert} rights />
      {lists.dropped > 0 && (
        <p className="rounded-md border border-amber px-4 py-3 text-sm text-amber">
          The traffic table keeps the latest {grouped(TRAFFIC_ROW_LIMIT)} packets; {grouped(lists.dropped)} older ones
          were left out of it. The IP list still counts every packet.
        </p>
      )}
      <Tabs
        layout={layout}
        status={messages.status}
        all_count={ips ? lists.unfiltered_ips.length : lists.all_traffic.length}
        filtered_count={ips ? lists.filtered_ips.length : lists.filtered_traffic.length}
      />
      {ips ? (
        <AddressList
          items={layout.tab === "all" ? lists.unfiltered_ips : lists.filtered_ips}
          names={lists.labels}
          geo={lists.countries}
          hidden={layout.tab === "all" ? lists.hidden : null}
          details={lists.details}
          now={lists.list_time}
          onSave={edits.save_label}
          onClear={run.clear_all}
          onDelete={edits.delete_address}
          onHideIsp={edits.hide_isp}
        />
      ) : (
        <PacketTable
          rows={lists.table_rows}
          columns={layout.columns}
          sort={layout.sort}
          labels={lists.labels}
          countries={lists.countries}
          empty={empty_text(lists.all_traffic.length, run)}
          onSort={layout.sort_by}
          onSaveLabel={edits.save_label}
          onCopy={(text, what) => void edits.copy_cell(text, what)}
        />
      )}
    </div>
  );
}

function empty_text(traffic_count: number, run: Run): { title: string; body: string } {
  if (traffic_count > 0) {
    return { title: "Nothing matches these filters", body: "Switch the filters off to see all captured packets." };
  }
  if (run.running) return { title: "Waiting for traffic", body: "Packets appear here as they cross the adapter." };
  // After a Clear the table says what was cleared and kept, not that nothing ever ran.
  if (run.cleared !== null) {
    const [title = "", ...rest] = run.cleared.split(". ");
    return { title, body: rest.join(". ") };
  }
  return {
    title: "No capture yet",
    body: "Pick an adapter and press Start capture, or open a .pcap file. Nothing leaves your computer.",
  };
}

// The state line's text; the number of matching packets is null while no filter is on.
function count_line(state: string, packets: number, matching: number | null): string {
  return `${state} · ${grouped(packets)} packets` + (matching !== null ? ` · ${grouped(matching)} match` : "");
}

// The number of matching packets is null while no filter is on.
function ControlCard({ run, match_count }: { run: Run; match_count: number | null }) {
  const chooser = useRef<HTMLInputElement>(null);
  const options =
    run.adapters.length === 0
      ? [{ value: "", label: "No adapters found" }]
      : run.adapters.map((adapter) => ({
          value: adapter.name,
          label: adapter.description + (adapter.connected ? " (connected)" : ""),
        }));
  const state = run.file_name !== null ? `File: ${run.file_name}` : run.running ? "Capturing" : "Stopped";
  return (
    <Card
      className="flex flex-col gap-3 [@media(max-height:760px)]:gap-1.5 [@media(max-height:760px)]:py-3"
      aria-label="Capture controls"
    >
      <div className="flex flex-wrap items-end gap-3">
        {/* In a low window the adapter's label stands beside its drop-down, which shortens its
            text rather than reach under the buttons. */}
        <div className="min-w-64 flex-1 [&>div>button]:min-w-0 [@media(max-height:760px)]:[&>div]:flex-row [@media(max-height:760px)]:[&>div]:items-center [@media(max-height:760px)]:[&>div]:gap-3 [@media(max-height:760px)]:[&>div>div:first-child]:shrink-0">
          <Select
            label="Network adapter"
            value={run.adapters.length === 0 ? "" : (run.selected ?? "")}
            options={options}
            disabled={run.running || run.adapters.length === 0}
            onChange={run.select_adapter}
          />
        </div>
        {run.running ? (
          <Button variant="danger" loading={run.busy} onClick={() => void run.stop()}>
            Stop capture
          </Button>
        ) : (
          <Button loading={run.busy} disabled={run.selected === null} onClick={() => void run.start()}>
            Start capture
          </Button>
        )}
        <Button variant="secondary" disabled={run.running} onClick={() => chooser.current?.click()}>
          Open capture file
        </Button>
        <input
          ref={chooser}
          type="file"
          hidden
          aria-label="Capture file"
          accept=".pcap,.cap,application/vnd.tcpdump.pcap"
          onChange={(event) => void run.open_file(event)}
        />
        {/* Figures of even width in room set aside for counts of eight digits: a count that grows
            on every poll keeps the buttons before it in place (the adapter's drop-down, idle
            while a capture runs, takes the room left). */}
        <p
          className="self-center text-sm text-muted tabular-nums"
          style={{ minWidth: `${count_line(state, 99_999_999, match_count === null ? null : 99_999_999).length}ch` }}
          aria-live="polite"
        >
          {count_line(state, run.packet_count, match_count)}
        </p>
      </div>
    </Card>
  );
}

const FilterBar = memo(function FilterBar({ filters: slice }: { filters: CaptureView["filters"] }) {
  const filters = slice.user_filters;
  return (
    <div className="flex flex-wrap items-center gap-2 text-sm">
      <span className="text-muted">Filters:</span>
      {filters.length === 0 ? (
        <span className="text-muted">none yet. Add some on the Filters page.</span>
      ) : (
        <>
          {filters.map((filter) => (
            <Button
              key={filter.id}
              variant={filter.enabled ? "primary" : "secondary"}
              size="sm"
              aria-pressed={filter.enabled}
              onClick={() => slice.toggle_filter(filter.id)}
            >
              {filter.enabled ? "✓ " : ""}
              {filter.mode === "hide" && !/^hide\b/i.test(filter.name) ? "Hide: " : ""}
              {filter.name}
            </Button>
          ))}
          {!slice.any_filter_on && <span className="text-muted">None switched on, so everything shows.</span>}
        </>
      )}
    </div>
  );
});

const ExportBar = memo(function ExportBar({
  exports,
  layout,
  status,
  row_count,
  traffic_count,
  onClear,
}: {
  exports: CaptureView["exports"];
  layout: Layout;
  status: string | null;
  row_count: number;
  traffic_count: number;
  onClear: () => void;
}) {
  const empty = row_count === 0;
  return (
    <div className="flex flex-wrap items-center gap-2 text-sm">
      <span className="shrink-0 text-muted">Export {exports.matching ? "matching" : "shown"} packets:</span>
      <Button variant="secondary" size="sm" disabled={empty} onClick={exports.export_csv}>
        CSV
      </Button>
      <Button variant="secondary" size="sm" disabled={empty} onClick={exports.export_json}>
        JSON
      </Button>
      <Button variant="secondary" size="sm" disabled={empty} onClick={exports.export_text}>
        TXT
      </Button>
      <Button variant="secondary" size="sm" disabled={empty} onClick={() => void exports.export_pcap()}>
        PCAP
      </Button>
      <Button variant="secondary" size="sm" disabled={empty} onClick={() => void exports.copy_table()}>
        Copy table
      </Button>
      <Button
        variant="ghost"
        size="sm"
        disabled={traffic_count === 0}
        title="Forget the traffic table so far. The IP list keeps its addresses."
        onClick={onClear}
      >
        Clear
      </Button>
      <div className="shrink-0">
        <ColumnsMenu visible={layout.columns} onToggle={layout.toggle_column} />
      </div>
      <Status text={status} />
    </div>
  );
});

// The last confirmation, whole: beside the controls while it fits there on one line, else on a
// line of its own, wrapped where it is longer than that.
function Status({ text }: { text: string | null }) {
  return (
    <span role="status" className="min-w-0 flex-[1_1_auto] !shrink text-sm [overflow-wrap:anywhere] text-muted">
      {text}
    </span>
  );
}

// The counts are those of the mode shown: the two IP lists, or all and filtered traffic.
const Tabs = memo(function Tabs({
  layout,
  status,
  all_count,
  filtered_count,
}: {
  layout: Layout;
  status: string | null;
  all_count: number;
  filtered_count: number;
}) {
  const ips = layout.mode === "ips";
  const tabs = ips
    ? [
        { id: "all" as const, label: "Unfiltered IPs", count: all_count },
        { id: "filtered" as const, label: "Filtered IPs", count: filtered_count },
      ]
    : [
        { id: "all" as const, label: "All Traffic", count: all_count },
        { id: "filtered" as const, label: "Filtered Traffic", count: filtered_count },
      ];
  return (
    // The hint gives way in a narrow window; the status is read whole.
    <div className="flex flex-wrap items-center gap-3 [&>*]:shrink-0">
      <div role="tablist" className="flex gap-1">
        {tabs.map((tab) => (
          <button
            key={tab.id}
            type="button"
            role="tab"
            aria-selected={layout.tab === tab.id}
            className={
              "rounded-md px-3 py-1.5 text-sm " + (layout.tab === tab.id ? "bg-white/12 text-text" : "text-muted")
            }
            onClick={() => layout.set_tab(tab.id)}
          >
            {tab.label} <span className="tabular-nums">{grouped(tab.count)}</span>
          </button>
        ))}
      </div>
      <Button
        variant="secondary"
        size="sm"
        title={ips ? "Show the captured packets as a table" : "Go back to the list of IPs"}
        onClick={() => layout.set_mode(ips ? "table" : "ips")}
      >
        {ips ? "Show traffic" : "Back to IPs"}
      </Button>
      {ips && (
        <>
          <span className="text-sm whitespace-nowrap text-muted max-[1000px]:hidden">
            Click a label to edit it. Labels are saved in IP Storage.
          </span>
          <Status text={status} />
        </>
      )}
    </div>
  );
});
