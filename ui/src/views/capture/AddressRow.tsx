// One row of the IP list: an address with its statistics, look-ups and label, each cell copied
// on a double-click; and the row's text as the context menu copies it.
import { Badge, CrownIcon, FlagBadge } from "../../components";
import type { AddressStats } from "../../model/addressStats";
import type { Country, IpDetails } from "./lookups";
import { address_wraps } from "./addressListRoom";
import { lowest_ports, shown_counts, shown_ports, shown_protocols, vpn_text } from "./addressTexts";
import { LabelInput } from "./LabelInput";
import type { RowActions } from "./useAddressList";

// The IP list draws only the rows in view, like the packet table; its rows are a little taller.
export const LIST_ROW_HEIGHT = 28;

const HIDDEN_ROW_TITLE =
  "A Hide filter matches this row. It stays here, dimmed, but is left out of the Filtered IPs tab.";
const CROWN_TITLE =
  "Carrying far more traffic than the other online players right now — may be hosting, not just playing.";
const PORTS_ALL = Number.MAX_SAFE_INTEGER;

export function row_text(
  entry: AddressStats,
  label: string,
  country: Country | undefined,
  detail: IpDetails | undefined,
) {
  return [
    label,
    entry.address,
    [...entry.protocols].join("/"),
    lowest_ports(entry, 2).join(","),
    country?.name ?? "",
    detail?.city ?? "",
    detail?.isp ?? "",
    vpn_text(detail),
    `${entry.inbound}/${entry.outbound}`,
  ].join("\t");
}

export type AddressRowProps = {
  entry: AddressStats;
  // The address column's width in pixels.
  address_width: number;
  label: string;
  country: Country | undefined;
  detail: IpDetails | undefined;
  online: boolean;
  // Whether a Hide filter matches the row; null where that is not shown.
  hidden: boolean | null;
  likely_host: boolean;
  editing: boolean;
  // The key of the cell copied last, any row's.
  copied: string | null;
  actions: RowActions;
  onSave: (address: string, label: string) => void;
};

export function AddressRow(props: AddressRowProps) {
  const { entry, label, country, detail, online, likely_host, editing, copied, actions } = props;
  const address = entry.address;
  const is_hidden = props.hidden ?? false;
  const city_title = [detail?.city ?? "", detail?.region ?? ""].filter((part) => part !== "").join(", ");
  const protocols = shown_protocols(entry);
  const cell = (key: string, text: string, shown: React.ReactNode, extra?: { title?: string; className?: string }) => (
    <td
      className={"truncate px-2 py-1 " + (extra?.className ?? "")}
      title={extra?.title}
      onDoubleClick={() => actions.copy_cell(`${address}:${key}`, text)}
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
      data-address={address}
      className={"border-t border-border " + (is_hidden ? "opacity-70" : "")}
      style={{ height: LIST_ROW_HEIGHT }}
      title={is_hidden ? HIDDEN_ROW_TITLE : undefined}
      onContextMenu={(event) => actions.open_menu(event, address)}
    >
      <td className="truncate px-2 py-1">
        <span className="flex items-center gap-1.5">
          <span
            className={"size-2 shrink-0 rounded-full " + (online ? "bg-success" : "bg-danger")}
            title={online ? "Online: packets in the last 15 seconds" : "Offline: no packets lately"}
          >
            <span className="sr-only">{online ? "Online" : "Offline"}</span>
          </span>
          {editing ? (
            <LabelInput
              initial={label}
              onDone={(text) => {
                actions.edit(null);
                if (text !== null) props.onSave(address, text);
              }}
            />
          ) : (
            <button
              type="button"
              className="truncate text-left"
              title={label !== "" ? label : undefined}
              onClick={() => actions.edit(address)}
            >
              {label !== "" ? label : <span className="text-muted">+ Add label</span>}
            </button>
          )}
        </span>
      </td>
      <td className="px-1 py-1">
        {likely_host && (
          <span title={CROWN_TITLE} className="text-amber">
            <CrownIcon size={16} />
          </span>
        )}
      </td>
      {/* An address shows whole: on one line where its column has the room, else on two in a
          smaller type (the row's height holds two such lines). */}
      {address_wraps(address, props.address_width)
        ? cell("address", address, <span className="line-clamp-2 text-xs leading-[13px] break-all">{address}</span>, {
            title: address,
            className: "!py-0 whitespace-normal",
          })
        : cell("address", address, address, { title: address })}
      {cell("type", protocols, protocols, { title: protocols })}
      {cell("ports", lowest_ports(entry, PORTS_ALL).join(", "), shown_ports(entry), {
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
      {cell("vpn", vpn_text(detail), detail ? detail.vpn ? <strong className="text-danger">VPN</strong> : "No" : "")}
      {cell("inout", `${entry.inbound} / ${entry.outbound}`, shown_counts(entry), {
        className: "text-right tabular-nums",
      })}
      <td className="truncate px-2 py-1 text-xs text-muted">{is_hidden ? "Hidden" : ""}</td>
    </tr>
  );
}
