import {
  Badge,
  Button,
  Card,
  EmptyState,
  ErrorNotice,
  EyeIcon,
  EyeOffIcon,
  NetworkIcon,
  Select,
  Switch,
  ViewHeader,
} from "../../components";
import { plain_input_style } from "../../components";
import { adapter_options, can_share, can_start, client_label, has_no_wifi } from "./hotspotModel";
import type { DeviceRow } from "../../native/replies";
import { useHotspotView, type HotspotCardState, type HotspotMessages, type SharingCardState } from "./useHotspotView";

const INTRO =
  "Share this PC's internet with your own console or devices, using a Windows hotspot or by sharing one network adapter through another. Windows does the sharing; the app switches it on and off.";
const AUTO_SHARE_LABEL = "Share internet automatically when the hotspot starts";
const NOT_BY_APP_TEXT =
  "Internet sharing is already on and was not set up here. Turn it off in Windows (network adapter properties, Sharing tab), or press Reset, before you change adapters.";

const UNAVAILABLE_TEXT =
  "This system cannot run the hotspot or internet sharing: both are switched through Windows PowerShell, which it does not have. The name, the password and the automatic sharing choice are still saved, and the list of connected devices works.";

export function HotspotPage() {
  const view = useHotspotView();
  return (
    <div className="view-enter flex w-full flex-col gap-6">
      <ViewHeader title="Hotspot">{INTRO}</ViewHeader>
      <Messages view={view.messages} />
      <div className="grid items-start gap-6 min-[900px]:grid-cols-2">
        <HotspotCard view={view.hotspot} />
        <SharingCard view={view.sharing} />
      </div>
      <DevicesCard devices={view.devices} />
    </div>
  );
}

function Messages({ view }: { view: HotspotMessages }) {
  return (
    <div className="flex flex-col gap-3">
      <div role="status" aria-live="polite">
        {view.success !== null && (
          <p className="rounded-md border border-success px-4 py-3 text-sm text-success">{view.success}</p>
        )}
      </div>
      {view.warning !== null && (
        <p role="alert" className="rounded-md border border-amber px-4 py-3 text-sm text-amber">
          {view.warning}
        </p>
      )}
      <ErrorNotice text={view.error} />
      {view.unavailable ? (
        <p className="rounded-md border border-border px-4 py-3 text-sm text-text">{UNAVAILABLE_TEXT}</p>
      ) : (
        view.read_error !== view.error && <ErrorNotice text={view.read_error} />
      )}
    </div>
  );
}

function HotspotCard({ view }: { view: HotspotCardState }) {
  const { status, busy, hotspot_on } = view;
  const fields_disabled = hotspot_on || busy !== null;
  const other_busy = (kind: string) => busy !== null && busy !== kind;
  const no_wifi = has_no_wifi(status);
  return (
    <Card className="flex flex-col gap-5" aria-labelledby="hotspot-card-heading">
      <div className="flex flex-wrap items-center gap-3">
        <h2 id="hotspot-card-heading">Hotspot</h2>
        <div aria-live="polite" className="flex flex-wrap items-center gap-2">
          {view.unavailable ? null : !view.loaded ? (
            <Badge>Checking</Badge>
          ) : hotspot_on ? (
            <Badge tone="success">ON</Badge>
          ) : (
            <Badge>OFF</Badge>
          )}
          <Badge>{saved_name_text(view)}</Badge>
          {!view.unavailable && <Badge>{client_label(status)}</Badge>}
        </div>
      </div>
      {no_wifi && status?.message ? (
        <p className="rounded-md border border-border px-4 py-3 text-sm text-text">{status.message}</p>
      ) : (
        status?.message && <p className="text-sm text-muted">{status.message}</p>
      )}
      <div className="flex flex-col gap-1.5">
        <label htmlFor="hotspot-name" className="text-sm font-medium text-text">
          Hotspot name (SSID)
        </label>
        <input
          id="hotspot-name"
          className={plain_input_style}
          placeholder="e.g. Console Wi-Fi"
          maxLength={32}
          autoComplete="off"
          spellCheck={false}
          disabled={fields_disabled}
          value={view.name}
          onChange={(event) => view.set_name(event.target.value)}
        />
      </div>
      <div className="flex flex-col gap-1.5">
        <label htmlFor="hotspot-password" className="text-sm font-medium text-text">
          Password (WPA2)
        </label>
        <div className="relative">
          <input
            id="hotspot-password"
            type={view.show_password ? "text" : "password"}
            className={`${plain_input_style} pr-11`}
            placeholder={status?.hasPassword ? "Saved. Type to change it." : "8 to 63 characters"}
            maxLength={63}
            autoComplete="new-password"
            spellCheck={false}
            disabled={fields_disabled}
            value={view.password}
            onChange={(event) => view.set_password(event.target.value)}
            aria-describedby="hotspot-password-hint"
          />
          <button
            type="button"
            className="absolute top-1/2 right-2 grid size-8 -translate-y-1/2 place-items-center rounded-md text-muted hover:text-text"
            aria-pressed={view.show_password}
            aria-label={view.show_password ? "Hide password" : "Show password"}
            onClick={view.toggle_show_password}
          >
            {view.show_password ? <EyeOffIcon /> : <EyeIcon />}
          </button>
        </div>
        <p id="hotspot-password-hint" className="text-xs text-muted">
          The eye shows only what you typed just now. A saved password stays hidden.
        </p>
      </div>
      <div className="flex items-start gap-3">
        <Switch
          label={AUTO_SHARE_LABEL}
          checked={view.auto_share}
          disabled={busy !== null}
          onChange={view.change_auto_share}
        />
        <div className="flex flex-col gap-0.5">
          <span className="text-sm text-text">{AUTO_SHARE_LABEL}</span>
          <span className="text-xs text-muted">
            {(view.public_adapter !== ""
              ? `Uses ${view.public_adapter} as the internet source.`
              : "Choose the Public adapter on the right first.") + " Windows asks for permission once."}
          </span>
        </div>
      </div>
      <div className="flex flex-wrap gap-3">
        <Button
          variant="secondary"
          loading={busy === "save"}
          disabled={hotspot_on || other_busy("save")}
          onClick={view.save}
        >
          Save
        </Button>
        {view.unavailable ? null : hotspot_on ? (
          <Button variant="danger" loading={busy === "stop"} disabled={other_busy("stop")} onClick={view.stop}>
            Stop Hotspot
          </Button>
        ) : (
          <Button loading={busy === "start"} disabled={!can_start(status, busy)} onClick={view.start}>
            Start Hotspot
          </Button>
        )}
      </div>
      {busy === "start" && view.auto_share && view.public_adapter !== "" && (
        <p className="text-sm text-muted">
          Waiting for the hotspot adapter. Press Yes on the permission prompt if it appears.
        </p>
      )}
      {view.loaded && !view.unavailable && !no_wifi && status?.hasPassword !== true && (
        <p className="text-sm text-muted">Save a name and a password first, then start the hotspot.</p>
      )}
    </Card>
  );
}

function SharingCard({ view }: { view: SharingCardState }) {
  if (view.unavailable) {
    return (
      <Card className="flex flex-col gap-5" aria-labelledby="sharing-card-heading">
        <h2 id="sharing-card-heading">Sharing / Bridge</h2>
        <p className="text-sm text-muted">Internet sharing needs Windows.</p>
      </Card>
    );
  }
  const { sharing, busy } = view;
  const sharing_on = sharing?.on === true;
  const selects_disabled = sharing_on || busy !== null;
  const private_is_guess = view.hotspot_on && view.guess !== null && view.private_adapter === view.guess;
  return (
    <Card className="flex flex-col gap-5" aria-labelledby="sharing-card-heading">
      <div className="flex flex-wrap items-center gap-3">
        <h2 id="sharing-card-heading">Sharing / Bridge</h2>
        <div aria-live="polite">
          {!view.loaded ? <Badge>Checking</Badge> : sharing_on ? <Badge tone="success">ON</Badge> : <Badge>OFF</Badge>}
        </div>
      </div>
      {sharing_on && !sharing.byApp && (
        <p role="alert" className="rounded-md border border-amber px-4 py-3 text-sm text-amber">
          {NOT_BY_APP_TEXT}
        </p>
      )}
      <Select
        label="Public adapter (internet source)"
        value={view.public_adapter}
        options={adapter_options(view.adapters, view.private_adapter)}
        placeholder="Choose an adapter"
        disabled={selects_disabled}
        onChange={view.choose_public}
      />
      <Select
        label="Private adapter (to console or device)"
        value={view.private_adapter}
        options={adapter_options(view.adapters, view.public_adapter)}
        placeholder="Choose an adapter"
        disabled={selects_disabled}
        hint={private_is_guess ? "This is the adapter Windows made for your hotspot." : undefined}
        onChange={view.choose_private}
      />
      <div aria-live="polite" className="flex flex-wrap gap-2">
        {view.public_adapter !== "" && <Badge tone="accent">{`${view.public_adapter} · public`}</Badge>}
        {view.private_adapter !== "" && <Badge tone="accent">{`${view.private_adapter} · private`}</Badge>}
        {view.public_adapter === "" && view.private_adapter === "" && <Badge>No adapters chosen</Badge>}
      </div>
      <div className="flex flex-wrap gap-3">
        <Button
          loading={busy === "apply"}
          disabled={!can_share(view.public_adapter, view.private_adapter, sharing, busy)}
          onClick={view.share}
        >
          Share internet
        </Button>
        <Button
          variant="secondary"
          loading={busy === "reset"}
          disabled={busy !== null && busy !== "reset"}
          onClick={view.reset}
        >
          Reset
        </Button>
        <Button variant="danger" disabled={!sharing_on || busy !== null} onClick={view.disable}>
          Disable Sharing
        </Button>
      </div>
      {(busy === "apply" || busy === "reset") && (
        <p className="text-sm text-muted">Waiting for Windows. Press Yes on the permission prompt if it appears.</p>
      )}
    </Card>
  );
}

// The saved name: from the status, else from this visit's last good Save.
function saved_name_text(view: HotspotCardState): string {
  if (view.status !== null && view.status.ssid !== "") return view.status.ssid;
  if (view.saved_name !== null && view.saved_name !== "") return view.saved_name;
  return "No name saved";
}

// Rows are told apart by MAC and IP; an address listed twice gets a count after its key.
function device_keys(devices: DeviceRow[]): [string, DeviceRow][] {
  const seen = new Map<string, number>();
  return devices.map((device) => {
    const key = `${device.mac} ${device.ip}`;
    const count = seen.get(key) ?? 0;
    seen.set(key, count + 1);
    return [count === 0 ? key : `${key} ${count}`, device];
  });
}

function DevicesCard({ devices }: { devices: DeviceRow[] }) {
  return (
    <Card className="flex flex-col gap-5" aria-labelledby="devices-card-heading">
      <h2 id="devices-card-heading">Connected devices</h2>
      {devices.length === 0 ? (
        <EmptyState
          icon={<NetworkIcon size={24} />}
          title="No connected devices detected yet."
          body="Devices appear here after they join the hotspot or the shared cable and send some traffic."
        />
      ) : (
        <div className="overflow-x-auto">
          <table className="w-full text-left text-sm">
            <thead>
              <tr className="text-muted">
                <th className="px-3 py-2 font-medium">Name</th>
                <th className="px-3 py-2 font-medium">IP</th>
                <th className="px-3 py-2 font-medium">MAC</th>
              </tr>
            </thead>
            <tbody>
              {device_keys(devices).map(([key, device]) => (
                <tr key={key} className="border-t border-border">
                  <td className="px-3 py-2">{device.name}</td>
                  <td className="px-3 py-2 font-mono">{device.ip}</td>
                  <td className="px-3 py-2 font-mono">{device.mac}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </Card>
  );
}
