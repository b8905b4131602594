// The IP list's drawing: the listed addresses with their statistics, look-ups and labels, the
// search bar, the rows in view and the context menu; its state is useAddressList's.
import { useRef, useState } from "react";
import { Badge, Button, CrownIcon, FlagBadge, plain_input_style } from "../../components";
import { is_online, type AddressStats } from "../../model/addressStats";
import type { Country, IpDetails } from "./lookups";
import { fit_widths, type FitColumn } from "./columnFit";
import { visible_range } from "./packetTableModel";
import { to_clipboard, useAddressList } from "./useAddressList";
import { useScrollWindow } from "./useScrollWindow";

// The IP list draws only the rows in view, like the packet table; its rows are a little taller.
const LIST_ROW_HEIGHT = 28;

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

// The list's columns in order: their weights, and the pixels each keeps in a narrow window. The
// address, type, country, VPN and counts stay whole; the others give way, their full text on hover.
const LIST_COLUMNS: FitColumn[] = [
  { weight: 14, min: 48, gives_way: true }, // label
  { weight: 3, min: 28, gives_way: false }, // likely host
  { weight: 12, min: 124, gives_way: false }, // address
  { weight: 6, min: 56, gives_way: false }, // type
  { weight: 7, min: 36, gives_way: true }, // ports
  { weight: 11, min: 172, gives_way: false }, // country
  { weight: 10, min: 40, gives_way: true }, // city
  { weight: 14, min: 48, gives_way: true }, // operator
  { weight: 7, min: 40, gives_way: false }, // VPN
  { weight: 9, min: 72, gives_way: false }, // in / out
  { weight: 7, min: 0, gives_way: true }, // filter
];

const HIDDEN_ROW_TITLE =
  "A Hide filter matches this row. It stays here, dimmed, but is left out of the Filtered IPs tab.";
const CROWN_TITLE =
  "Carrying far more traffic than the other online players right now — may be hosting, not just playing.";

function lowest_ports(entry: AddressStats, count: number): number[] {
  return [...entry.ports].sort((a, b) => a - b).slice(0, count);
}

function vpn_text(details: IpDetails | undefined): string {
  if (!details) return "";
  return details.vpn ? "VPN" : "No";
}

export function AddressList(props: AddressListProps) {
  const {
    search,
    set_search,
    user_hidden,
    set_user_hidden,
    only_isp,
    set_only_isp,
    editing,
    set_editing,
    copied,
    menu,
    menu_box,
    menu_entry,
    likely_host,
    rows,
    online_count,
    hide_count,
    copy_cell,
    open_menu,
  } = useAddressList(props);
  const { items, names, geo, hidden, details, now } = props;

  function row_text(entry: AddressStats): string {
    const detail = details.get(entry.address);
    return [
      names.get(entry.address) ?? "",
      entry.address,
      [...entry.protocols].join("/"),
      lowest_ports(entry, 2).join(","),
      geo.get(entry.address)?.name ?? "",
      detail?.city ?? "",
      detail?.isp ?? "",
      vpn_text(detail),
      `${entry.inbound}/${entry.outbound}`,
    ].join("\t");
  }

  const { scroller, on_scroll, scroll_top, height, width } = useScrollWindow(rows.length);
  const widths = fit_widths(LIST_COLUMNS, width);
  const table_width = widths.reduce((sum, column) => sum + column, 0);
  const { start, end } = visible_range(scroll_top, height, rows.length, LIST_ROW_HEIGHT);

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-3 [@media(max-height:760px)]:gap-2">
      <div className="flex flex-wrap items-center gap-4">
        <span className="flex items-center gap-1.5 text-sm">
          <span aria-hidden="true" className="size-2 rounded-full bg-success" />
          {online_count.toLocaleString()} online
        </span>
        <span className="flex items-center gap-1.5 text-sm">
          <span aria-hidden="true" className="size-2 rounded-full bg-danger" />
          {(items.length - online_count).toLocaleString()} offline
        </span>
        <div className="min-w-48 flex-1">
          <input
            aria-label="Search addresses or labels"
            className={plain_input_style + " [@media(max-height:760px)]:h-9"}
            placeholder="Search addresses or labels"
            value={search}
            onChange={(event) => set_search(event.target.value)}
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
      {(hide_count > 0 || only_isp !== null) && (
        <div className="flex flex-wrap items-center gap-2 text-sm">
          {only_isp !== null && (
            <Button variant="ghost" size="sm" onClick={() => set_only_isp(null)}>
              Only ISP: {only_isp} ✕
            </Button>
          )}
          {hide_count > 0 && (
            <Button variant="ghost" size="sm" onClick={() => set_user_hidden(new Set())}>
              Hiding {hide_count} {hide_count === 1 ? "address" : "addresses"} ✕
            </Button>
          )}
          <Button
            variant="ghost"
            size="sm"
            onClick={() => {
              set_only_isp(null);
              set_user_hidden(new Set());
            }}
          >
            Show all
          </Button>
        </div>
      )}
      {rows.length === 0 ? (
        <p className="rounded-md border border-dashed border-border px-4 py-10 text-center text-sm text-muted">
          {items.length === 0 ? "No addresses yet. Start a capture or open a file." : "Nothing matches that search."}
        </p>
      ) : (
        <div
          ref={scroller}
          onScroll={on_scroll}
          className="min-h-0 flex-1 overflow-auto rounded-md border border-border"
        >
          <table
            className="table-fixed text-sm"
            style={{ width: width > 0 ? table_width : "100%" }}
            aria-label="IP list"
          >
            <colgroup>
              {widths.map((column, index) => (
                <col key={index} style={{ width: column }} />
              ))}
            </colgroup>
            <thead className="text-left text-xs text-muted">
              <tr className="[&>th]:sticky [&>th]:top-0 [&>th]:z-10 [&>th]:truncate [&>th]:bg-bg">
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
              {rows.slice(start, end).map((entry) => {
                const address = entry.address;
                const detail = details.get(address);
                const country = geo.get(address);
                const online = is_online(entry, now);
                const label = names.get(address) ?? "";
                const is_hidden = hidden?.has(address) ?? false;
                const city_title = [detail?.city ?? "", detail?.region ?? ""].filter((part) => part !== "").join(", ");
                const cell = (
                  key: string,
                  text: string,
                  shown: React.ReactNode,
                  extra?: { title?: string; className?: string },
                ) => (
                  <td
                    className={"truncate px-2 py-1 " + (extra?.className ?? "")}
                    title={extra?.title}
                    onDoubleClick={() => copy_cell(`${address}:${key}`, text)}
                  >
                    {shown}
                    {copied === `${address}:${key}` && (
                      <span className="ml-1">
                        <Badge tone="success">Copied</Badge>
                      </span>
                    )}
                  </td>
                );
                return (
                  <tr
                    key={address}
                    data-address={address}
                    className={"border-t border-border " + (is_hidden ? "opacity-70" : "")}
                    style={{ height: LIST_ROW_HEIGHT }}
                    title={is_hidden ? HIDDEN_ROW_TITLE : undefined}
                    onContextMenu={(event) => open_menu(event, address)}
                  >
                    <td className="truncate px-2 py-1">
                      <span className="flex items-center gap-1.5">
                        <span
                          className={"size-2 shrink-0 rounded-full " + (online ? "bg-success" : "bg-danger")}
                          title={online ? "Online: packets in the last 15 seconds" : "Offline: no packets lately"}
                        >
                          <span className="sr-only">{online ? "Online" : "Offline"}</span>
                        </span>
                        {editing === address ? (
                          <LabelInput
                            initial={label}
                            onDone={(text) => {
                              set_editing(null);
                              if (text !== null) props.onSave(address, text);
                            }}
                          />
                        ) : (
                          <button
                            type="button"
                            className="truncate text-left"
                            title={label !== "" ? label : undefined}
                            onClick={() => set_editing(address)}
                          >
                            {label !== "" ? label : <span className="text-muted">+ Add label</span>}
                          </button>
                        )}
                      </span>
                    </td>
                    <td className="px-1 py-1">
                      {likely_host === address && (
                        <span title={CROWN_TITLE} className="text-amber">
                          <CrownIcon size={16} />
                        </span>
                      )}
                    </td>
                    {/* A long IPv6 address is cut in its column; the hover text gives it whole. */}
                    {cell("address", address, address, { title: address })}
                    {cell("type", [...entry.protocols].join(" / "), [...entry.protocols].join(" / "), {
                      title: [...entry.protocols].join(" / "),
                    })}
                    {cell("ports", lowest_ports(entry, PORTS_ALL).join(", "), lowest_ports(entry, 2).join(", "), {
                      title: "Double-click to copy every port seen on this connection",
                    })}
                    {cell(
                      "country",
                      country?.name ?? "",
                      <span className="flex items-center gap-1.5">
                        <FlagBadge code={country?.code} />
                        <span className="truncate">{country?.name ?? ""}</span>
                      </span>,
                      { title: country?.name },
                    )}
                    {cell("city", detail?.city ?? "", detail?.city ?? "", { title: city_title || undefined })}
                    {cell("isp", detail?.isp ?? "", detail?.isp ?? "", { title: detail?.isp || undefined })}
                    {cell(
                      "vpn",
                      vpn_text(detail),
                      detail ? detail.vpn ? <strong className="text-danger">VPN</strong> : "No" : "",
                    )}
                    {cell(
                      "inout",
                      `${entry.inbound} / ${entry.outbound}`,
                      `${entry.inbound.toLocaleString()} / ${entry.outbound.toLocaleString()}`,
                      { className: "text-right tabular-nums" },
                    )}
                    <td className="truncate px-2 py-1 text-xs text-muted">{is_hidden ? "Hidden" : ""}</td>
                  </tr>
                );
              })}
              {end < rows.length && (
                <tr aria-hidden="true" style={{ height: (rows.length - end) * LIST_ROW_HEIGHT }}>
                  <td colSpan={widths.length} />
                </tr>
              )}
            </tbody>
          </table>
        </div>
      )}
      {menu !== null && menu_entry && (
        <div
          role="menu"
          aria-label={`Actions for ${menu.address}`}
          title={`Actions for ${menu.address}`}
          ref={menu_box}
          className="glass-strong fixed z-50 flex max-h-screen min-w-56 flex-col overflow-y-auto rounded-md p-1 text-sm"
          style={{ left: menu.x, top: menu.y, visibility: "hidden" }}
        >
          <MenuItem onClick={() => void to_clipboard(menu.address)}>Copy IP address</MenuItem>
          <MenuItem onClick={() => void to_clipboard(row_text(menu_entry))}>Copy row</MenuItem>
          <MenuItem onClick={() => set_editing(menu.address)}>
            {names.has(menu.address) ? "Change label" : "Create IP label"}
          </MenuItem>
          <hr className="my-1 border-border" />
          {details.get(menu.address)?.isp ? (
            <>
              <MenuItem onClick={() => set_only_isp(details.get(menu.address)!.isp)}>
                Show only ISP: {details.get(menu.address)!.isp}
              </MenuItem>
              <MenuItem onClick={() => props.onHideIsp(details.get(menu.address)!.isp)}>
                Hide ISP: {details.get(menu.address)!.isp}
              </MenuItem>
            </>
          ) : null}
          <MenuItem onClick={() => set_user_hidden(new Set([...user_hidden, menu.address]))}>Hide this IP</MenuItem>
          <hr className="my-1 border-border" />
          <MenuItem danger onClick={() => props.onDelete(menu.address)}>
            Delete row
          </MenuItem>
          <MenuItem danger onClick={props.onClear}>
            Clear all
          </MenuItem>
        </div>
      )}
    </div>
  );
}

const PORTS_ALL = Number.MAX_SAFE_INTEGER;

function MenuItem({
  children,
  onClick,
  danger = false,
}: {
  children: React.ReactNode;
  onClick: () => void;
  danger?: boolean;
}) {
  return (
    <button
      type="button"
      role="menuitem"
      className={"rounded px-3 py-1.5 text-left hover:bg-white/10 " + (danger ? "text-danger" : "")}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

// The label editor: Enter or leaving saves, Escape gives the old text back.
export function LabelInput({ initial, onDone }: { initial: string; onDone: (text: string | null) => void }) {
  const [text, set_text] = useState(initial);
  const done = useRef(false);
  const finish = (value: string | null) => {
    if (done.current) return;
    done.current = true;
    onDone(value);
  };
  return (
    <input
      // The editor opens on the user's click and takes the focus at once.
      // eslint-disable-next-line jsx-a11y/no-autofocus
      autoFocus
      aria-label="Label"
      className="h-6 w-full rounded border border-border-input bg-black/25 px-2 text-sm"
      maxLength={500}
      placeholder="Type a label"
      value={text}
      onFocus={(event) => event.currentTarget.select()}
      onChange={(event) => set_text(event.target.value)}
      onBlur={() => finish(text)}
      onKeyDown={(event) => {
        if (event.key === "Enter") finish(text);
        if (event.key === "Escape") finish(null);
      }}
    />
  );
}
