import { useId, useRef, type ReactNode } from "react";
import { Badge, Button, Card, Dialog, ErrorNotice, Switch, ViewHeader } from "../../components";
import { class_names } from "../../components/classNames";
import { delete_label, peer_heading, shown_number } from "./vpnModel";
import type { PeerSummary, TunnelSummary } from "../../native/replies";
import {
  useVpnView,
  type TunnelActions,
  type TunnelEditor,
  type TunnelListState,
  type TunnelLog,
  type TunnelTabs,
  type VpnTab,
  type VpnView,
} from "./useVpnView";

const INTRO =
  "Keep your WireGuard tunnels here and switch them on and off. The app has its own WireGuard engine, so you do not need to install anything else. Windows asks you to allow each start, because creating the network adapter needs administrator rights.";
const KILLSWITCH_LABEL = "Block traffic outside the VPN (kill switch)";
const KILLSWITCH_NOTE =
  "While the tunnel is active, everything that does not use it is blocked, except the VPN server and your local network. If the tunnel drops, traffic stays blocked until you press Deactivate. Change this while the tunnel is off.";
const FULL_TUNNEL_NOTE = "This tunnel sends all of your internet traffic through the VPN while it is active.";
const PRIVATE_KEY_NOTE = "The private key stays in the saved file on this computer and is never shown here.";
const EDITOR_LABEL =
  "WireGuard settings. The private key is hidden. Leave the line PrivateKey = <unchanged> to keep it.";

export function VpnPage() {
  const view = useVpnView();
  return (
    <div className="view-enter flex w-full flex-col gap-6">
      <ViewHeader title="VPN">{INTRO}</ViewHeader>
      <ErrorNotice text={view.top_error} rights />
      <div className="grid items-start gap-6 min-[900px]:grid-cols-[14rem_minmax(0,1fr)]">
        <TunnelList view={view.list} tunnel={view.tunnel} />
        <TunnelDetails view={view} />
      </div>
      {view.tunnel !== null && <EditDialog editor={view.editor} tunnel={view.tunnel} />}
    </div>
  );
}

function TunnelList({ view, tunnel }: { view: TunnelListState; tunnel: TunnelSummary | null }) {
  const file_input = useRef<HTMLInputElement>(null);
  const tunnels = view.tunnel_status?.tunnels ?? [];
  return (
    <Card className="flex min-w-0 flex-col gap-4">
      <section aria-label="Tunnels" className="flex flex-col gap-4">
        <h2>Tunnels</h2>
        {view.tunnel_status !== null && tunnels.length === 0 && (
          <p className="text-sm text-muted">No tunnels yet. Add a WireGuard .conf file.</p>
        )}
        {tunnels.length > 0 && (
          <ul className="flex flex-col gap-1">
            {tunnels.map((row) => (
              <li key={row.name}>
                <button
                  type="button"
                  aria-current={row.name === tunnel?.name ? "true" : undefined}
                  onClick={() => view.pick(row.name)}
                  className={class_names(
                    "flex w-full min-w-0 items-center gap-2.5 rounded-md px-3 py-2 text-left text-sm transition-colors duration-base",
                    row.name === tunnel?.name ? "bg-white/12 text-text" : "text-muted hover:bg-white/6 hover:text-text",
                  )}
                >
                  <span
                    aria-hidden="true"
                    data-dot={row.active ? "active" : "inactive"}
                    className={class_names(
                      "size-2.5 shrink-0 rounded-full border-2",
                      row.active ? "border-success bg-success" : "border-muted bg-transparent",
                    )}
                  />
                  <span className="min-w-0 truncate" title={row.name}>
                    {row.name}
                  </span>{" "}
                  <span className="sr-only">{row.active ? "active" : "inactive"}</span>
                </button>
              </li>
            ))}
          </ul>
        )}
        <div className="flex flex-wrap gap-2">
          <input
            ref={file_input}
            type="file"
            accept=".conf"
            className="hidden"
            data-testid="tunnel-file"
            onChange={(event) => void view.add_file(event)}
          />
          <Button size="sm" disabled={view.action_running} onClick={() => file_input.current?.click()}>
            Add tunnel
          </Button>
          {tunnel !== null && (
            <Button
              size="sm"
              variant="danger"
              disabled={view.action_running || tunnel.active}
              onClick={view.press_delete}
            >
              {delete_label(tunnel.name, view.delete_armed)}
            </Button>
          )}
        </div>
      </section>
    </Card>
  );
}

function TunnelDetails({ view }: { view: VpnView }) {
  const { tunnel, tabs } = view;
  return (
    <Card className="flex min-w-0 flex-col gap-5">
      <section aria-label="Tunnel details" className="flex min-w-0 flex-col gap-5">
        {tunnel === null ? (
          <p className="text-sm text-muted">Pick a tunnel on the left, or add one.</p>
        ) : (
          <>
            <Tabs tabs={tabs} />
            <div role="tabpanel" id={`vpn-panel-${tabs.tab}`} aria-labelledby={`vpn-tab-${tabs.tab}`}>
              {tabs.tab === "details" ? (
                <DetailsPanel actions={view.actions} tunnel={tunnel} />
              ) : (
                <LogPanel log={view.log} tunnel={tunnel} />
              )}
            </div>
          </>
        )}
      </section>
    </Card>
  );
}

const TABS: { id: VpnTab; label: string }[] = [
  { id: "details", label: "Details" },
  { id: "log", label: "Log" },
];

function Tabs({ tabs }: { tabs: TunnelTabs }) {
  return (
    <div role="tablist" aria-label="Tunnel sections" className="flex gap-1 border-b border-border">
      {TABS.map(({ id, label }) => (
        <button
          key={id}
          type="button"
          role="tab"
          id={`vpn-tab-${id}`}
          aria-selected={tabs.tab === id}
          aria-controls={`vpn-panel-${id}`}
          onClick={() => tabs.set_tab(id)}
          className={class_names(
            "-mb-px border-b-2 px-4 py-2 text-sm font-medium transition-colors duration-base",
            tabs.tab === id ? "border-accent text-text" : "border-transparent text-muted hover:text-text",
          )}
        >
          {label}
        </button>
      ))}
    </div>
  );
}

function DetailRow({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="grid gap-1 py-1.5 min-[600px]:grid-cols-[9rem_minmax(0,1fr)]">
      <dt className="text-sm text-muted">{label}</dt>
      <dd className="min-w-0 text-sm break-all text-text">{children}</dd>
    </div>
  );
}

function DetailsPanel({ actions, tunnel }: { actions: TunnelActions; tunnel: TunnelSummary }) {
  const listen_port = shown_number(tunnel.listenPort);
  const mtu = shown_number(tunnel.mtu);
  const locked = actions.action_running || tunnel.active;
  return (
    <div className="flex flex-col gap-5">
      <div className="flex flex-col gap-2">
        <h2>{`Interface: ${tunnel.name}`}</h2>
        <dl>
          <DetailRow label="Status">
            {tunnel.active ? <Badge tone="success">Active</Badge> : <Badge tone="neutral">Inactive</Badge>}
          </DetailRow>
          <DetailRow label="Public key">
            <span className="font-mono">{tunnel.publicKey ?? "Not available"}</span>
          </DetailRow>
          {listen_port !== null && <DetailRow label="Listen port">{listen_port}</DetailRow>}
          {mtu !== null && <DetailRow label="MTU">{mtu}</DetailRow>}
          <DetailRow label="Addresses">{tunnel.addresses.join(", ")}</DetailRow>
          {tunnel.dns.length > 0 && (
            <DetailRow label="DNS servers">
              {tunnel.dns.join(", ")}
              {tunnel.dnsNote !== null && (
                <span role="status" className="block text-sm text-amber">
                  {tunnel.dnsNote}
                </span>
              )}
            </DetailRow>
          )}
        </dl>
      </div>
      <div className="flex flex-wrap gap-3">
        <Button
          variant={tunnel.active ? "secondary" : "primary"}
          loading={actions.action_running}
          onClick={actions.toggle_tunnel}
        >
          {tunnel.active ? "Deactivate" : "Activate"}
        </Button>
        <Button variant="secondary" disabled={locked} onClick={() => void actions.open_editor()}>
          Edit
        </Button>
      </div>
      <div className="flex items-start gap-3">
        <Switch
          label={KILLSWITCH_LABEL}
          checked={tunnel.killswitch}
          disabled={locked}
          onChange={actions.change_killswitch}
        />
        <div className="flex flex-col gap-0.5">
          <span className="text-sm text-text">{KILLSWITCH_LABEL}</span>
          <span className="text-xs text-muted">{KILLSWITCH_NOTE}</span>
        </div>
      </div>
      {tunnel.fullTunnel && !tunnel.active && <p className="text-sm text-muted">{FULL_TUNNEL_NOTE}</p>}
      {tunnel.peers.map((peer, index) => (
        <PeerBlock key={index} peer={peer} heading={peer_heading(index, tunnel.peers.length)} />
      ))}
      <p className="text-xs text-muted">{PRIVATE_KEY_NOTE}</p>
    </div>
  );
}

function PeerBlock({ peer, heading }: { peer: PeerSummary; heading: string }) {
  return (
    <div className="flex flex-col gap-2 rounded-md border border-border px-4 py-3">
      <h3>{heading}</h3>
      <dl>
        <DetailRow label="Public key">
          <span className="font-mono">{peer.publicKey}</span>
        </DetailRow>
        {peer.hasPresharedKey && <DetailRow label="Preshared key">Set (hidden)</DetailRow>}
        <DetailRow label="Allowed IPs">{peer.allowedIps.length > 0 ? peer.allowedIps.join(", ") : "none"}</DetailRow>
        {peer.endpoint !== null && <DetailRow label="Endpoint">{peer.endpoint}</DetailRow>}
        {peer.keepalive !== null && <DetailRow label="Persistent keepalive">{String(peer.keepalive)}</DetailRow>}
      </dl>
    </div>
  );
}

function LogPanel({ log, tunnel }: { log: TunnelLog; tunnel: TunnelSummary }) {
  return (
    <div className="flex flex-col gap-3">
      <div className="flex flex-wrap items-center gap-3">
        <Button size="sm" variant="secondary" onClick={log.refresh}>
          Refresh
        </Button>
        <span className="text-xs text-muted">
          {tunnel.active ? "Updates every 3 seconds while the tunnel is active." : "Shows the last run of this tunnel."}
        </span>
      </div>
      <ErrorNotice text={log.error} />
      {log.text === "" ? (
        <p className="text-sm text-muted">No log yet. It appears after the first time you activate this tunnel.</p>
      ) : (
        <pre
          role="region"
          aria-label={`Log for ${tunnel.name}`}
          // A scrolling box is reached by keyboard so that it can be scrolled.
          // eslint-disable-next-line jsx-a11y/no-noninteractive-tabindex
          tabIndex={0}
          className="max-h-96 overflow-auto rounded-md border border-border bg-black/30 p-3 font-mono text-xs break-words whitespace-pre-wrap text-text"
        >
          {log.text}
        </pre>
      )}
    </div>
  );
}

function EditDialog({ editor, tunnel }: { editor: TunnelEditor; tunnel: TunnelSummary }) {
  const text_id = useId();
  const blocked = tunnel.active || editor.saving;
  return (
    <Dialog open={editor.open} onClose={editor.close} title={`Edit tunnel: ${tunnel.name}`}>
      <div className="flex flex-col gap-3">
        <label htmlFor={text_id} className="text-sm text-muted">
          {EDITOR_LABEL}
        </label>
        <textarea
          id={text_id}
          rows={16}
          spellCheck={false}
          // The dialog opens for this text: the focus belongs in it.
          // eslint-disable-next-line jsx-a11y/no-autofocus
          autoFocus
          disabled={blocked}
          value={editor.text}
          onChange={(event) => editor.set_text(event.target.value)}
          className="w-full rounded-md border border-border-input bg-white/6 p-3 font-mono text-xs text-text outline-none disabled:opacity-50"
        />
        <ErrorNotice text={editor.error} />
        <div className="flex justify-end gap-3">
          <Button variant="secondary" disabled={editor.saving} onClick={editor.close}>
            Cancel
          </Button>
          <Button loading={editor.saving} disabled={tunnel.active} onClick={() => void editor.save()}>
            Save
          </Button>
        </div>
      </div>
    </Dialog>
  );
}
