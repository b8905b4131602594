import { useEffect, useRef, useState } from "react";
import { Button, Card, ErrorNotice } from "../../components";
import { error_text } from "../../model/errorText";
import { set_scan_hosts } from "../../model/seenDevices";
import { page_commands } from "../../native/commands";
import type { ScanPollReply } from "../../native/replies";
import { scan_result_text, SCAN_POLL_MS } from "./devicesView";
import { ProgressBar } from "./ProgressBar";
import { is_this_computer, type OwnAddresses } from "./thisComputer";

// Starts a scan of the own network, polls it until it ends and hands its hosts to the shell.
// `own`: this computer's addresses, which the scan finds too but does not count as a device.
export function ScanCard({ own }: { own: OwnAddresses }) {
  const [network, set_network] = useState<string | null>(null);
  const [reply, set_reply] = useState<ScanPollReply | null>(null);
  const [polling, set_polling] = useState(false);
  const [starting, set_starting] = useState(false);
  const [error, set_error] = useState<string | null>(null);
  // Each run of polling has its own number; a reply for an older run is dropped.
  const run = useRef(0);
  const in_flight = useRef(false);

  useEffect(() => {
    if (!polling) return;
    const this_run = run.current;
    const stop = () => {
      run.current += 1;
      set_polling(false);
    };
    const poll = () => {
      if (in_flight.current) return;
      in_flight.current = true;
      page_commands.scanPoll().then(
        (answer) => {
          in_flight.current = false;
          if (run.current !== this_run) return;
          set_reply(answer);
          if (!answer.running) {
            stop();
            set_scan_hosts(answer.hosts);
          }
        },
        (failure) => {
          in_flight.current = false;
          if (run.current !== this_run) return;
          set_error(error_text(failure));
          stop();
        },
      );
    };
    const timer = setInterval(poll, SCAN_POLL_MS);
    return () => {
      clearInterval(timer);
      if (run.current === this_run) run.current += 1;
    };
  }, [polling]);

  async function start() {
    set_error(null);
    set_reply(null);
    set_starting(true);
    try {
      set_network(await page_commands.scanStart(""));
      set_polling(true);
    } catch (failure) {
      set_error(error_text(failure));
    } finally {
      set_starting(false);
    }
  }

  function cancel() {
    page_commands.scanCancel().catch(() => undefined);
  }

  return (
    <Card className="flex flex-col gap-4" aria-labelledby="scan-card-heading">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div className="flex flex-col gap-1">
          <h2 id="scan-card-heading">Scan my network</h2>
          <p className="text-sm text-muted">Finds every device on the network this computer is connected to.</p>
        </div>
        {polling ? (
          <Button variant="danger" onClick={cancel}>
            Stop scan
          </Button>
        ) : (
          <Button loading={starting} onClick={() => void start()}>
            Start scan
          </Button>
        )}
      </div>
      <p className="text-xs text-muted">
        Checks 22 common ports on each device with ordinary connections, like a browser. Scans only the network this
        computer is on, up to 256 addresses; a full scan takes up to about a minute.
      </p>
      {network !== null && <p className="text-sm text-text">{`Network: ${network}`}</p>}
      <ErrorNotice text={error} rights />
      {reply !== null && reply.total > 0 && (
        <ProgressBar
          value={Math.min(reply.scanned, reply.total)}
          maximum={reply.total}
          label={polling ? "Addresses checked" : "Scan finished"}
        />
      )}
      <div aria-live="polite">
        {reply !== null && !polling && (
          <p className="text-sm text-text">
            {scan_result_text(reply.hosts.filter((host) => !is_this_computer(own, host.ip)).length)}
          </p>
        )}
      </div>
    </Card>
  );
}
