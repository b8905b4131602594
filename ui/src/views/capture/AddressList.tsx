// The IP list: the counts and the search bar, the user's narrowing (an ISP, hidden addresses),
// the rows in view (AddressRow) and the context menu (AddressMenu); its state is useAddressList's.
import { Button, plain_input_style } from "../../components";
import { is_online, type AddressStats } from "../../model/addressStats";
import type { Country, IpDetails } from "./lookups";
import { AddressMenu } from "./AddressMenu";
import { AddressRow, LIST_ROW_HEIGHT } from "./AddressRow";
import { ADDRESS_COLUMN, list_fit, list_values_in_view } from "./addressListRoom";
import { fit_widths } from "./columnFit";
import { visible_range } from "./packetTableModel";
import { useAddressList, type AddressListState } from "./useAddressList";
import { useScrollWindow } from "./useScrollWindow";
import { useWidestValues } from "./useWidestValues";

export type AddressListProps = {
  items: AddressStats[];
  names: ReadonlyMap<string, string>;
  geo: ReadonlyMap<string, Country>;
  // The addresses a Hide filter leaves out of the Filtered IPs; null where that is not shown.
  hidden: Pick<ReadonlySet<string>, "has"> | null;
  details: ReadonlyMap<string, IpDetails>;
  now: number;
  onSave: (address: string, label: string) => void;
  onClear: () => void;
  onDelete: (address: string) => void;
  onHideIsp: (isp: string) => void;
};

export function AddressList(props: AddressListProps) {
  const { search, narrowing, shown, row, menu } = useAddressList(props);
  const { items, names, geo, details } = props;
  return (
    <div className="flex min-h-0 flex-1 flex-col gap-3 [@media(max-height:760px)]:gap-2">
      <div className="flex flex-wrap items-center gap-4">
        <span className="flex items-center gap-1.5 text-sm">
          <span aria-hidden="true" className="size-2 rounded-full bg-success" />
          {shown.online_count.toLocaleString()} online
        </span>
        <span className="flex items-center gap-1.5 text-sm">
          <span aria-hidden="true" className="size-2 rounded-full bg-danger" />
          {(items.length - shown.online_count).toLocaleString()} offline
        </span>
        <div className="min-w-48 flex-1">
          <input
            aria-label="Search addresses or labels"
            className={plain_input_style + " [@media(max-height:760px)]:h-9"}
            placeholder="Search addresses or labels"
            value={search.text}
            onChange={(event) => search.set(event.target.value)}
          />
        </div>
        <Button
          variant="secondary"
          size="sm"
          disabled={items.length === 0}
          title="Forget every captured address and packet so far. Labels saved in IP Storage are kept."
          onClick={props.onClear}
        >
          Clear
        </Button>
      </div>
      <NarrowingBar narrowing={narrowing} />
      {shown.rows.length === 0 ? (
        <p className="rounded-md border border-dashed border-border px-4 py-10 text-center text-sm text-muted">
          {items.length === 0 ? "No addresses yet. Start a capture or open a file." : "Nothing matches that search."}
        </p>
      ) : (
        <ListTable list={props} shown={shown} row={row} />
      )}
      {menu.at !== null && menu.entry && (
        <AddressMenu
          at={menu.at}
          box={menu.box}
          entry={menu.entry}
          label={names.get(menu.at.address)}
          country={geo.get(menu.at.address)}
          detail={details.get(menu.at.address)}
          narrowing={narrowing}
          onEdit={row.actions.edit}
          onHideIsp={props.onHideIsp}
          onDelete={props.onDelete}
          onClear={props.onClear}
        />
      )}
    </div>
  );
}

// The user's own narrowing of the list, each undone by its button; nothing while there is none.
function NarrowingBar({ narrowing }: { narrowing: AddressListState["narrowing"] }) {
  const { only_isp, hide_count } = narrowing;
  if (hide_count === 0 && only_isp === null) return null;
  return (
    <div className="flex flex-wrap items-center gap-2 text-sm">
      {only_isp !== null && (
        <Button variant="ghost" size="sm" onClick={narrowing.show_every_isp}>
          Only ISP: {only_isp} ✕
        </Button>
      )}
      {hide_count > 0 && (
        <Button variant="ghost" size="sm" onClick={narrowing.show_hidden}>
          Hiding {hide_count} {hide_count === 1 ? "address" : "addresses"} ✕
        </Button>
      )}
      <Button
        variant="ghost"
        size="sm"
        onClick={() => {
          narrowing.show_every_isp();
          narrowing.show_hidden();
        }}
      >
        Show all
      </Button>
    </div>
  );
}

// The table of the rows shown, of which only those in view are drawn.
function ListTable({
  list,
  shown,
  row,
}: {
  list: AddressListProps;
  shown: AddressListState["shown"];
  row: AddressListState["row"];
}) {
  const { names, geo, hidden, details, now } = list;
  const { rows } = shown;
  const { scroller, on_scroll, scroll_top, height, width } = useScrollWindow(rows.length);
  const { start, end } = visible_range(scroll_top, height, rows.length, LIST_ROW_HEIGHT);
  const in_view = rows.slice(start, end);
  const needs = useWidestValues(
    rows.length,
    list_values_in_view(in_view, { names, geo, details, filter: hidden !== null }),
  );
  const widths = fit_widths(list_fit(needs, hidden !== null), width);
  const table_width = widths.reduce((sum, column) => sum + column, 0);
  return (
    <div ref={scroller} onScroll={on_scroll} className="min-h-0 flex-1 overflow-auto rounded-md border border-border">
      <table className="table-fixed text-sm" style={{ width: width > 0 ? table_width : "100%" }} aria-label="IP list">
        <colgroup>
          {widths.map((column, index) => (
            <col key={index} style={{ width: column }} />
          ))}
        </colgroup>
        <thead className="text-left text-xs text-muted">
          {/* Each column is at least as wide as its heading (see list_fit). */}
          <tr className="[&>th]:sticky [&>th]:top-0 [&>th]:z-10 [&>th]:bg-bg [&>th]:whitespace-nowrap">
            <th className="px-2 py-2">Label</th>
            <th className="px-1 py-2" title="Likely host">
              <span className="sr-only">Likely host</span>
            </th>
            <th className="px-2 py-2">IP address</th>
            <th className="px-2 py-2">Type</th>
            <th className="px-2 py-2" title="Port">
              Port
            </th>
            <th className="px-2 py-2">Country</th>
            <th className="px-2 py-2">City</th>
            <th className="px-2 py-2">ISP</th>
            <th className="px-2 py-2" title="Known VPN, proxy or data-centre address (needs the lookup)">
              VPN
            </th>
            <th className="px-2 py-2 text-right" title="Packets in / out">
              In / out
            </th>
            <th className="px-2 py-2" title={hidden ? "Filter" : undefined}>
              {hidden ? "Filter" : ""}
            </th>
          </tr>
        </thead>
        <tbody>
          {start > 0 && (
            <tr aria-hidden="true" style={{ height: start * LIST_ROW_HEIGHT }}>
              <td colSpan={widths.length} />
            </tr>
          )}
          {in_view.map((entry: AddressStats) => (
            <AddressRow
              address_width={widths[ADDRESS_COLUMN]!}
              key={entry.address}
              entry={entry}
              label={names.get(entry.address) ?? ""}
              country={geo.get(entry.address)}
              detail={details.get(entry.address)}
              online={is_online(entry, now)}
              hidden={hidden === null ? null : hidden.has(entry.address)}
              likely_host={shown.likely_host === entry.address}
              editing={row.editing === entry.address}
              copied={row.copied}
              actions={row.actions}
              onSave={list.onSave}
            />
          ))}
          {end < rows.length && (
            <tr aria-hidden="true" style={{ height: (rows.length - end) * LIST_ROW_HEIGHT }}>
              <td colSpan={widths.length} />
            </tr>
          )}
        </tbody>
      </table>
    </div>
  );
}
