// The Capture view's runs: a live capture started and stopped with its poll loop, a file opened,
// and the tables cleared; with the packet count and what the view shows (a file or a capture).
import { useEffect, useLayoutEffect, useRef, useState, type ChangeEvent } from "react";
import { error_text } from "../../model/errorText";
import { record_seen_devices } from "../../model/seenDevices";
import type { CaptureModel } from "./captureModel";
import { after_next_frame, capture_commands, CapturePoller } from "./capturePolling";
import { FILE_READ_LIMIT, opened_file_text } from "./exports";

export const CLEARED_TABLE = "Cleared the traffic table. The IP list was kept.";
export const CLEARED_ALL = "Cleared the captured addresses and packets. Saved labels were kept.";

export interface CaptureMessages {
  set_alert(text: string | null): void;
  set_status(text: string | null): void;
}

export function useCaptureRun(model: CaptureModel, selected: string | null, messages: CaptureMessages) {
  const { set_alert, set_status } = messages;
  const [running, set_running] = useState(false);
  const [busy, set_busy] = useState(false);
  const [packet_count, set_packet_count] = useState(0);
  const [file_name, set_file_name] = useState<string | null>(null);
  // The last Clear's own text while its emptied table stays empty; a new capture or file ends it.
  const [cleared, set_cleared] = useState<string | null>(null);
  // Files picked so far. A file picked while an earlier one is still being sent replaces it: the
  // earlier one's answer (its rows, or the refusal of its parts the newer file cut off) is
  // dropped unseen.
  const picks = useRef(0);

  const [poller] = useState(
    () =>
      new CapturePoller(capture_commands, {
        rows: (batch) => {
          record_seen_devices(batch);
          model.receive(batch);
          set_packet_count((count) => count + batch.length);
        },
        ended: (error) => {
          set_running(false);
          if (error !== null) set_alert(error);
        },
        stop_drawn: after_next_frame,
      }),
  );

  // The view lives as long as the page; an unmount (or a development remount) only ends the
  // polling, and a poll in flight hands on nothing more.
  useEffect(() => () => poller.dispose(), [poller]);

  // While a capture runs the background's drifting glows hold still: redrawing them under the
  // glass every frame costs more than the rows do, where the engine draws without a GPU. After a
  // stop they move again only once the frame that shows the capture stopped is drawn: their first
  // moving frame repaints everything under the glass, which took hundreds of milliseconds and held
  // back the stopped view when both fell in the same frame. The class is set with the commit that
  // shows the capture running, not in an effect after it: an input that came between the two (on a
  // busy machine an effect can wait past a frame or two) set the glows drifting under a live
  // capture.
  useLayoutEffect(() => {
    const classes = document.documentElement.classList;
    if (running) {
      classes.add("capturing");
      return undefined;
    }
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => classes.remove("capturing"));
    });
    return () => cancelAnimationFrame(frame);
  }, [running]);
  // A view left while capturing does not keep the glows still for the rest of the page.
  useEffect(() => () => document.documentElement.classList.remove("capturing"), []);

  async function start(): Promise<void> {
    if (selected === null) return;
    set_busy(true);
    set_alert(null);
    try {
      // The last capture's rows land in its own table, not in this one.
      await poller.settled();
      await capture_commands.start(selected);
      model.start_live(file_name !== null);
      set_cleared(null);
      set_packet_count(0);
      set_file_name(null);
      set_status(null);
      set_running(true);
      poller.start();
      const settings = await capture_commands.settings();
      await capture_commands.save_settings({ ...settings, lastAdapter: selected });
    } catch (failure) {
      set_alert(error_text(failure));
    } finally {
      set_busy(false);
    }
  }

  async function stop(): Promise<void> {
    set_busy(true);
    try {
      await poller.stop();
    } catch (failure) {
      set_alert(error_text(failure));
    } finally {
      set_running(false);
      set_busy(false);
    }
  }

  async function open_file(event: ChangeEvent<HTMLInputElement>): Promise<void> {
    const input = event.currentTarget;
    const file = input.files?.[0];
    if (!file) return;
    picks.current += 1;
    const pick = picks.current;
    set_alert(null);
    try {
      // The file's first 32 MB go to the command as they are; the page never reads them itself.
      const reply = await capture_commands.import_file(file.slice(0, FILE_READ_LIMIT));
      if (pick !== picks.current) return;
      model.open_file(reply.rows);
      set_cleared(null);
      set_packet_count(reply.rows.length);
      set_file_name(file.name);
      record_seen_devices(reply.rows);
      set_status(opened_file_text(file.name, reply, file.size));
    } catch (failure) {
      if (pick === picks.current) set_alert(error_text(failure));
    } finally {
      input.value = "";
    }
  }

  // The clears read nothing of the draw they were made in: one object for the view's life.
  const [clears] = useState(() => {
    function cleared_with(text: string): void {
      set_packet_count(0);
      set_status(text);
      set_cleared(text);
    }
    return {
      clear_table() {
        model.clear_table();
        cleared_with(CLEARED_TABLE);
      },
      clear_all() {
        model.clear_all();
        cleared_with(CLEARED_ALL);
      },
    };
  });

  return {
    running,
    busy,
    packet_count,
    file_name,
    cleared,
    start,
    stop,
    open_file,
    ...clears,
  };
}
