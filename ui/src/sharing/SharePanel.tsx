// "Share with other accounts": the card under the account card while signed in.
import { useCallback, useEffect, useRef, useState } from "react";
import type { CloudSession } from "../account/session";
import { ActionList, ActionRow, Card, CardHeader, ErrorNotice } from "../components";
import { error_text } from "../model/errorText";
import { normalise_filter_list, type Filter } from "../model/filters";
import { load_ip_storage, type IpStorageEntry } from "../model/ipStorage";
import { page_commands } from "../native/commands";
import { RunButton } from "./RunButton";
import { add_to_mine, toggle_share, tunnel_names, type YourItem } from "./shareActions";
import { IP_SHARE_NAME, list_shared_items, shared_address_count, type SharedItem } from "./sharedItems";
import { es } from "./tables";
import { useKeyedRun } from "./useKeyedRun";

export const SHARE_TEXT =
  "Choose a tunnel, filter, or your whole IP Storage to make it visible to every signed-in account, so they can add their own copy. Stop sharing at any time (copies people already made stay with them). A shared tunnel includes its private key, so share a config you made for other people to use. Sharing IP Storage shares every address and label in it with every signed-in account, so share only a list you are happy to publish. Nothing is shared unless you press Share.";

interface Loaded {
  shared: SharedItem[];
  tunnels: string[];
  filters: Filter[];
  entries: IpStorageEntry[];
}

const NOTHING: Loaded = { shared: [], tunnels: [], filters: [], entries: [] };

async function load_panel(): Promise<Loaded> {
  const [shared, tunnels, filters, entries] = await Promise.all([
    list_shared_items(),
    tunnel_names(),
    page_commands.getFilters().then(normalise_filter_list),
    load_ip_storage(),
  ]);
  return { shared, tunnels, filters, entries };
}

function other_row_text(row: SharedItem): string {
  const kind = row.kind === "tunnel" ? "Tunnel" : row.kind === "ip" ? "IP Storage" : "Filter";
  let label = row.name;
  if (row.kind === "ip") {
    const n = shared_address_count(row.body);
    if (n !== null) label = `${n} address${es(n)}`;
  }
  return `${kind} · ${label} by ${row.ownerName !== "" ? row.ownerName : "unknown"}`;
}

interface YourLine {
  key: string;
  text: string;
  item: YourItem;
  kind: string;
  name: string;
}

function your_lines(loaded: Loaded): YourLine[] {
  const lines: YourLine[] = loaded.tunnels.map((name) => ({
    key: `tunnel:${name}`,
    text: `Tunnel · ${name}`,
    item: { kind: "tunnel", name },
    kind: "tunnel",
    name,
  }));
  const n = loaded.entries.length;
  if (n > 0) {
    lines.push({
      key: "ip",
      text: `IP Storage · ${n} address${es(n)}`,
      item: { kind: "ip", entries: loaded.entries },
      kind: "ip",
      name: IP_SHARE_NAME,
    });
  }
  for (const filter of loaded.filters) {
    lines.push({
      key: `filter:${filter.id}`,
      text: `Filter · ${filter.name}`,
      item: { kind: "filter", name: filter.name, filter },
      kind: "filter",
      name: filter.name,
    });
  }
  return lines;
}

export function SharePanel({ session }: { session: CloudSession }) {
  const [loaded, set_loaded] = useState<Loaded>(NOTHING);
  const [error, set_error] = useState("");
  const [status, set_status] = useState("");
  const live = useRef(true);

  // A failed load shows its message and keeps the lists loaded before.
  const reload = useCallback(
    (): Promise<void> =>
      load_panel().then(
        (next) => {
          if (live.current) set_loaded(next);
        },
        (failure) => {
          if (live.current) set_error(error_text(failure));
        },
      ),
    [],
  );

  useEffect(() => {
    live.current = true;
    void reload();
    return () => {
      live.current = false;
    };
  }, [reload]);

  const { busy, run: run_keyed } = useKeyedRun(live, set_error);
  function run(key: string, action: () => Promise<string>) {
    set_status("");
    return run_keyed(key, action, async (text) => {
      set_status(text);
      await reload();
    });
  }

  const own = (kind: string, name: string) =>
    loaded.shared.some((row) => row.ownerId === session.userId && row.kind === kind && row.name === name);
  const yours = your_lines(loaded);
  const others = loaded.shared.filter((row) => row.ownerId !== session.userId);

  return (
    <Card className="flex flex-col gap-4" aria-labelledby="settings-share-heading">
      <CardHeader id="settings-share-heading" title="Share with other accounts">
        {SHARE_TEXT}
      </CardHeader>
      <ErrorNotice text={error} />
      {status !== "" && (
        <p role="status" className="text-sm text-muted">
          {status}
        </p>
      )}
      <section className="flex flex-col gap-2" aria-labelledby="share-yours-heading">
        <h3 id="share-yours-heading" className="text-sm font-semibold">
          Yours
        </h3>
        <ActionList
          items={yours}
          empty="Nothing to share yet. Add a tunnel, filter or IP address first."
          row={(line) => {
            const shared_now = own(line.kind, line.name);
            return (
              <ActionRow key={line.key} text={line.text}>
                <RunButton
                  runKey={line.key}
                  busy={busy}
                  onRun={(key) => run(key, () => toggle_share(line.item, own(line.kind, line.name)))}
                >
                  {shared_now ? "Stop sharing" : "Share"}
                </RunButton>
              </ActionRow>
            );
          }}
        />
      </section>
      <section className="flex flex-col gap-2" aria-labelledby="share-others-heading">
        <h3 id="share-others-heading" className="text-sm font-semibold">
          Shared by other accounts
        </h3>
        <ActionList
          items={others}
          empty="Nobody has shared anything yet."
          row={(row) => (
            <ActionRow key={row.id} text={other_row_text(row)}>
              <RunButton runKey={`row:${row.id}`} busy={busy} onRun={(key) => run(key, () => add_to_mine(row))}>
                Add to mine
              </RunButton>
            </ActionRow>
          )}
        />
      </section>
    </Card>
  );
}
