// The IP list's context menu for one address: copies, the label, the ISP and hiding choices, and
// the deletes. Placed and closed by useAddressList.
import type { RefObject } from "react";
import type { AddressStats } from "../../model/addressStats";
import type { Country, IpDetails } from "./lookups";
import { row_text } from "./AddressRow";
import { to_clipboard, type AddressListState } from "./useAddressList";

export type AddressMenuProps = {
  at: { address: string; x: number; y: number };
  box: RefObject<HTMLDivElement | null>;
  entry: AddressStats;
  label: string | undefined;
  country: Country | undefined;
  detail: IpDetails | undefined;
  narrowing: AddressListState["narrowing"];
  onEdit: (address: string) => void;
  onHideIsp: (isp: string) => void;
  onDelete: (address: string) => void;
  onClear: () => void;
};

export function AddressMenu({ at, box, entry, label, country, detail, narrowing, ...props }: AddressMenuProps) {
  const address = at.address;
  const isp = detail?.isp;
  return (
    <div
      role="menu"
      aria-label={`Actions for ${address}`}
      title={`Actions for ${address}`}
      ref={box}
      className="glass-strong fixed z-50 flex max-h-screen min-w-56 flex-col overflow-y-auto rounded-md p-1 text-sm"
      style={{ left: at.x, top: at.y, visibility: "hidden" }}
    >
      <MenuItem onClick={() => void to_clipboard(address)}>Copy IP address</MenuItem>
      <MenuItem onClick={() => void to_clipboard(row_text(entry, label ?? "", country, detail))}>Copy row</MenuItem>
      <MenuItem onClick={() => props.onEdit(address)}>
        {label !== undefined ? "Change label" : "Create IP label"}
      </MenuItem>
      <hr className="my-1 border-border" />
      {isp ? (
        <>
          <MenuItem onClick={() => narrowing.show_only_isp(isp)}>Show only ISP: {isp}</MenuItem>
          <MenuItem onClick={() => props.onHideIsp(isp)}>Hide ISP: {isp}</MenuItem>
        </>
      ) : null}
      <MenuItem onClick={() => narrowing.hide(address)}>Hide this IP</MenuItem>
      <hr className="my-1 border-border" />
      <MenuItem danger onClick={() => props.onDelete(address)}>
        Delete row
      </MenuItem>
      <MenuItem danger onClick={props.onClear}>
        Clear all
      </MenuItem>
    </div>
  );
}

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
