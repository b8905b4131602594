import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import {
  Badge,
  Button,
  Card,
  EmptyState,
  ErrorNotice,
  NetworkIcon,
  TableHead,
  TextField,
  type TableColumn,
} from "../../components";
import { error_text } from "../../model/errorText";
import { watch_address } from "../../model/filterList";
import { device_list, type SeenDevice } from "../../model/seenDevices";
import { useStore } from "../../model/useStore";
import { answer_while_live } from "../../model/whileLive";
import { page_commands } from "../../native/commands";
import { STORE_LABELS } from "../../native/names";
import {
  DEVICE_NAME_LIMIT,
  device_count_text,
  device_source_text,
  ordered_devices,
  read_device_names,
  renamed,
  stored_device_names,
  type DeviceNames,
} from "./devicesView";
import { ScanCard } from "./ScanCard";
import { is_this_computer, useOwnAddresses } from "./thisComputer";

const DEVICE_COLUMNS: TableColumn[] = [
  { label: "Address" },
  { label: "Your name for it" },
  { label: "MAC" },
  { label: "Open ports" },
  { label: "Packets", align: "right" },
  { label: "Bytes", align: "right" },
  { label: "Actions", hidden: true },
];

export function DevicesPage() {
  const devices = useStore(device_list);
  const ordered = useMemo(() => ordered_devices(devices), [devices]);
  const own = useOwnAddresses(devices);
  const is_own = (ip: string) => is_this_computer(own, ip);
  const [names, set_names] = useState<DeviceNames>(new Map());
  const names_ref = useRef(names);
  const [alert, set_alert] = useState<string | null>(null);

  useEffect(
    () =>
      answer_while_live(
        page_commands.getStore(STORE_LABELS),
        (stored) => {
          names_ref.current = read_device_names(stored);
          set_names(names_ref.current);
        },
        (failure) => set_alert(error_text(failure)),
      ),
    [],
  );

  function rename(address: string, text: string) {
    const next = renamed(names_ref.current, address, text);
    if (!next) return;
    names_ref.current = next;
    set_names(next);
    page_commands.saveStore(STORE_LABELS, stored_device_names(next)).then(
      () => set_alert(null),
      (failure) => set_alert(error_text(failure)),
    );
  }

  return (
    <div className="view-enter flex w-full flex-col gap-6">
      <div className="flex flex-col gap-2">
        <h1>Devices</h1>
        <p className="text-muted">
          Devices on your own network, from two sources: traffic seen in a capture, and the scan below. Capture only
          listens. Names you give stay on this computer.
        </p>
        <p className="text-muted">
          “Watch” shows only the packets to or from that device on the Capture page. This computer sees a device's
          traffic only when it is sent to or from this computer, or when the network shares it with everyone. The app
          does not intercept anything.
        </p>
      </div>
      <ScanCard own={own} />
      <ErrorNotice text={alert} />
      <Card>
        {ordered.length === 0 ? (
          <EmptyState
            icon={<NetworkIcon size={24} />}
            title="No devices yet"
            body="Run the scan above, or start a capture on the Capture page. Local devices appear here."
          />
        ) : (
          <div className="flex flex-col gap-3">
            <p className="text-sm text-muted">{device_count_text(ordered, is_own)}</p>
            <div className="overflow-x-auto">
              {/* Below 1,024 px the cells draw closer, so that a row keeps its Watch button in
                  view at 800 px. */}
              <table className="w-full text-left text-sm [&_td]:px-2 [&_th]:px-2 lg:[&_td]:px-3 lg:[&_th]:px-3">
                <TableHead columns={DEVICE_COLUMNS} />
                <tbody>
                  {ordered.map((device) => (
                    <DeviceRow
                      key={device.ip}
                      device={device}
                      own={is_own(device.ip)}
                      name={names.get(device.ip) ?? ""}
                      onRename={(text) => rename(device.ip, text)}
                    />
                  ))}
                </tbody>
              </table>
            </div>
          </div>
        )}
      </Card>
    </div>
  );
}

function DeviceRow({
  device,
  own,
  name,
  onRename,
}: {
  device: SeenDevice;
  own: boolean;
  name: string;
  onRename: (text: string) => void;
}) {
  const [text, set_text] = useState(name);
  const [shown_name, set_shown_name] = useState(name);
  // A name read or saved elsewhere replaces the field's text.
  if (shown_name !== name) {
    set_shown_name(name);
    set_text(name);
  }
  const leave_on_enter = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") event.currentTarget.blur();
  };
  return (
    <tr className="border-t border-border" data-this-computer={own || undefined}>
      <td className="px-3 py-2">
        <span className="block min-w-[15ch] font-mono [overflow-wrap:anywhere]">{device.ip}</span>
        {own && (
          <span className="mt-1 block">
            <Badge tone="accent">This computer</Badge>
          </span>
        )}
        <span className="block text-xs text-muted">{device_source_text(device)}</span>
      </td>
      <td className="px-3 py-2">
        <TextField
          className="min-w-28"
          label={`Name for ${device.ip}`}
          hideLabel
          placeholder="Add a name"
          maxLength={DEVICE_NAME_LIMIT}
          value={text}
          onChange={(event) => set_text(event.target.value)}
          onBlur={() => onRename(text)}
          onKeyDown={leave_on_enter}
        />
      </td>
      <td className="px-3 py-2 font-mono">{device.mac ?? ""}</td>
      <td className="px-3 py-2">{device.ports ?? ""}</td>
      <td className="px-3 py-2 text-right tabular-nums">{device.packets.toLocaleString()}</td>
      <td className="px-3 py-2 text-right tabular-nums">{device.bytes.toLocaleString()}</td>
      <td className="px-3 py-2">
        <Button
          size="sm"
          variant="secondary"
          aria-label={`Watch traffic to and from ${device.ip}`}
          onClick={() => void watch_address(device.ip)}
        >
          Watch
        </Button>
      </td>
    </tr>
  );
}
