import { useRef } from "react";
import { Button, Card, ErrorNotice, Select } from "../../components";
import { AddressList } from "./AddressList";
import { ColumnsMenu } from "./ColumnsMenu";
import { grouped } from "./exports";
import { PacketTable } from "./PacketTable";
import { TRAFFIC_ROW_LIMIT } from "./captureTraffic";
import { useCaptureView, type CaptureView } from "./useCaptureView";

export function CapturePage() {
  const view = useCaptureView();
  return (
    // The view takes the content area's height: its blocks keep their room and only the IP list
    // or the packet table scrolls, in its own box. Low windows tighten the spacing and put the
    // intro line beside the heading, where it fits, rather than under it.
    <div className="view-enter flex h-full min-h-0 w-full flex-1 flex-col gap-4 [@media(max-height:760px)]:gap-2">
      <div className="flex flex-col gap-2 [@media(max-height:760px)]:flex-row [@media(max-height:760px)]:flex-wrap [@media(max-height:760px)]:items-baseline [@media(max-height:760px)]:gap-x-4 [@media(max-height:760px)]:gap-y-0">
        <h1 className="[@media(max-height:760px)]:text-[30px]">Capture</h1>
        <p className="text-muted">Watch traffic on one of your network adapters, or open a saved capture file.</p>
      </div>
      <ControlCard view={view} />
      <FilterBar view={view} />
      {view.mode === "table" && <ExportBar view={view} />}
      <ErrorNotice text={view.alert} />
      {view.dropped > 0 && (
        <p className="rounded-md border border-amber px-4 py-3 text-sm text-amber">
          The traffic table keeps the latest {grouped(TRAFFIC_ROW_LIMIT)} packets; {grouped(view.dropped)} older ones
          were left out of it. The IP list still counts every packet.
        </p>
      )}
      <Tabs view={view} />
      {view.mode === "ips" ? (
        <AddressList
          items={view.tab === "all" ? view.unfiltered_ips : view.filtered_ips}
          names={view.labels}
          geo={view.countries}
          hidden={view.tab === "all" ? view.hidden : null}
          details={view.details}
          now={view.list_time}
          onSave={view.save_label}
          onClear={view.clear_all}
          onDelete={view.delete_address}
          onHideIsp={view.hide_isp}
        />
      ) : (
        <PacketTable
          rows={view.table_rows}
          columns={view.columns}
          sort={view.sort}
          labels={view.labels}
          countries={view.countries}
          empty={empty_text(view)}
          onSort={view.sort_by}
          onSaveLabel={view.save_label}
          onCopy={(text, what) => void view.copy_cell(text, what)}
        />
      )}
    </div>
  );
}

function empty_text(view: CaptureView): { title: string; body: string } {
  if (view.all_traffic.length > 0) {
    return { title: "Nothing matches these filters", body: "Switch the filters off to see all captured packets." };
  }
  if (view.running) return { title: "Waiting for traffic", body: "Packets appear here as they cross the adapter." };
  // After a Clear the table says what was cleared and kept, not that nothing ever ran.
  if (view.cleared !== null) {
    const [title = "", ...rest] = view.cleared.split(". ");
    return { title, body: rest.join(". ") };
  }
  return {
    title: "No capture yet",
    body: "Pick an adapter and press Start capture, or open a .pcap file. Nothing leaves your computer.",
  };
}

function ControlCard({ view }: { view: CaptureView }) {
  const chooser = useRef<HTMLInputElement>(null);
  const options =
    view.adapters.length === 0
      ? [{ value: "", label: "No adapters found" }]
      : view.adapters.map((adapter) => ({
          value: adapter.name,
          label: adapter.description + (adapter.connected ? " (connected)" : ""),
        }));
  const state = view.file_name !== null ? `File: ${view.file_name}` : view.running ? "Capturing" : "Stopped";
  return (
    <Card
      className="flex flex-col gap-3 [@media(max-height:760px)]:gap-1.5 [@media(max-height:760px)]:py-3"
      aria-label="Capture controls"
    >
      <div className="flex flex-wrap items-end gap-3">
        {/* In a low window the adapter's label stands beside its drop-down. */}
        <div className="min-w-64 flex-1 [@media(max-height:760px)]:[&>div]:flex-row [@media(max-height:760px)]:[&>div]:items-center [@media(max-height:760px)]:[&>div]:gap-3 [@media(max-height:760px)]:[&>div>div:first-child]:shrink-0">
          <Select
            label="Network adapter"
            value={view.adapters.length === 0 ? "" : (view.selected ?? "")}
            options={options}
            disabled={view.running || view.adapters.length === 0}
            onChange={view.select_adapter}
          />
        </div>
        {view.running ? (
          <Button variant="danger" loading={view.busy} onClick={() => void view.stop()}>
            Stop capture
          </Button>
        ) : (
          <Button loading={view.busy} disabled={view.selected === null} onClick={() => void view.start()}>
            Start capture
          </Button>
        )}
        <Button variant="secondary" disabled={view.running} onClick={() => chooser.current?.click()}>
          Open capture file
        </Button>
        <input
          ref={chooser}
          type="file"
          hidden
          aria-label="Capture file"
          accept=".pcap,.cap,application/vnd.tcpdump.pcap"
          onChange={(event) => void view.open_file(event)}
        />
        {/* Figures of even width: a count that grows on every poll keeps its width until it gains
            a digit, so the adapter's drop-down and the buttons beside it are not laid out and
            painted again each time. */}
        <p className="self-center text-sm text-muted tabular-nums" aria-live="polite">
          {state} · {grouped(view.packet_count)} packets
          {view.any_filter_on && ` · ${grouped(view.filtered_traffic.length)} match`}
        </p>
      </div>
    </Card>
  );
}

function FilterBar({ view }: { view: CaptureView }) {
  const filters = view.user_filters;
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
              onClick={() => view.toggle_filter(filter.id)}
            >
              {filter.enabled ? "✓ " : ""}
              {filter.mode === "hide" && !/^hide\b/i.test(filter.name) ? "Hide: " : ""}
              {filter.name}
            </Button>
          ))}
          {!view.any_filter_on && <span className="text-muted">None switched on, so everything shows.</span>}
        </>
      )}
    </div>
  );
}

function ExportBar({ view }: { view: CaptureView }) {
  const empty = view.table_rows.length === 0;
  return (
    <div className="flex items-center gap-2 text-sm">
      <span className="shrink-0 text-muted">Export {view.exports_matching ? "matching" : "shown"} packets:</span>
      <Button variant="secondary" size="sm" disabled={empty} onClick={view.export_csv}>
        CSV
      </Button>
      <Button variant="secondary" size="sm" disabled={empty} onClick={view.export_json}>
        JSON
      </Button>
      <Button variant="secondary" size="sm" disabled={empty} onClick={view.export_text}>
        TXT
      </Button>
      <Button variant="secondary" size="sm" disabled={empty} onClick={() => void view.export_pcap()}>
        PCAP
      </Button>
      <Button variant="secondary" size="sm" disabled={empty} onClick={() => void view.copy_table()}>
        Copy table
      </Button>
      <Button
        variant="ghost"
        size="sm"
        disabled={view.all_traffic.length === 0}
        title="Forget the traffic table so far. The IP list keeps its addresses."
        onClick={view.clear_table}
      >
        Clear
      </Button>
      {/* One line: a long status gives way, its full text on hover. */}
      <span role="status" className="min-w-0 flex-1 truncate text-muted" title={view.status ?? undefined}>
        {view.status}
      </span>
      <div className="shrink-0">
        <ColumnsMenu visible={view.columns} onToggle={view.toggle_column} />
      </div>
    </div>
  );
}

function Tabs({ view }: { view: CaptureView }) {
  const ips = view.mode === "ips";
  const tabs = ips
    ? [
        { id: "all" as const, label: "Unfiltered IPs", count: view.unfiltered_ips.length },
        { id: "filtered" as const, label: "Filtered IPs", count: view.filtered_ips.length },
      ]
    : [
        { id: "all" as const, label: "All Traffic", count: view.all_traffic.length },
        { id: "filtered" as const, label: "Filtered Traffic", count: view.filtered_traffic.length },
      ];
  return (
    // One line: the hint and a long status give way, the status's full text on hover.
    <div className="flex items-center gap-3 [&>*]:shrink-0">
      <div role="tablist" className="flex gap-1">
        {tabs.map((tab) => (
          <button
            key={tab.id}
            type="button"
            role="tab"
            aria-selected={view.tab === tab.id}
            className={
              "rounded-md px-3 py-1.5 text-sm " + (view.tab === tab.id ? "bg-white/12 text-text" : "text-muted")
            }
            onClick={() => view.set_tab(tab.id)}
          >
            {tab.label} <span className="tabular-nums">{grouped(tab.count)}</span>
          </button>
        ))}
      </div>
      <Button
        variant="secondary"
        size="sm"
        title={ips ? "Show the captured packets as a table" : "Go back to the list of IPs"}
        onClick={() => view.set_mode(ips ? "table" : "ips")}
      >
        {ips ? "Show traffic" : "Back to IPs"}
      </Button>
      {ips && (
        <>
          <span className="text-sm whitespace-nowrap text-muted max-[1000px]:hidden">
            Click a label to edit it. Labels are saved in IP Storage.
          </span>
          <span
            role="status"
            className="min-w-0 flex-1 !shrink truncate text-sm text-muted"
            title={view.status ?? undefined}
          >
            {view.status}
          </span>
        </>
      )}
    </div>
  );
}
