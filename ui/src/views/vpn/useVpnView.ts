// The VPN view's state for one visit: the status and log polls, the selection, the actions with
// their messages, and the edit dialog.
import { useCallback, useEffect, useRef, useState, type ChangeEvent } from "react";
import { error_text } from "../../model/errorText";
import { page_commands } from "../../native/commands";
import type { VpnStatusReply } from "../../native/replies";
import { delete_tunnel, wait_for_tunnel_job } from "./vpnCommands";
import {
  FILE_TOO_LARGE_TEXT,
  LOG_REFRESH_MS,
  MAX_TUNNEL_FILE_BYTES,
  over_tunnel_limit,
  TEXT_TOO_LARGE_TEXT,
  next_selection,
  RENAME_FILE_TEXT,
  selected_tunnel,
  STATUS_REFRESH_MS,
  tunnel_name_from_file,
} from "./vpnModel";

export type VpnTab = "details" | "log";

export function useVpnView() {
  const [tunnel_status, set_tunnel_status] = useState<VpnStatusReply | null>(null);
  const [selected, set_selected] = useState<string | null>(null);
  const [action_running, set_action_running] = useState(false);
  const [top_error, set_top_error] = useState<string | null>(null);
  const [delete_armed, set_delete_armed] = useState(false);
  const [tab, set_tab] = useState<VpnTab>("details");
  const [log_text, set_log_text] = useState("");
  const [log_error, set_log_error] = useState<string | null>(null);
  const [editor_open, set_editor_open] = useState(false);
  const [editor_text, set_editor_text] = useState("");
  const [editor_error, set_editor_error] = useState<string | null>(null);
  const [saving, set_saving] = useState(false);
  const mounted = useRef(true);
  // Only the answer of the latest status call is applied, so an older answer that arrives late
  // never replaces a newer one.
  const status_calls = useRef(0);
  const log_calls = useRef(0);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const refresh = useCallback(async () => {
    const call = ++status_calls.current;
    try {
      const reply = await page_commands.vpnStatus();
      if (!mounted.current || call !== status_calls.current) return;
      set_tunnel_status(reply);
      set_selected((current) => next_selection(reply, current));
    } catch (failure) {
      if (mounted.current) set_top_error(error_text(failure));
    }
  }, []);

  useEffect(() => {
    // The status is polled from the native side: the first poll belongs to the mount.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    void refresh();
    const timer = setInterval(() => void refresh(), STATUS_REFRESH_MS);
    return () => clearInterval(timer);
  }, [refresh]);

  const tunnel = selected_tunnel(tunnel_status, selected);
  const active = tunnel?.active === true;

  const read_log = useCallback(async (name: string) => {
    const call = ++log_calls.current;
    try {
      const text = await page_commands.vpnLog(name);
      if (!mounted.current || call !== log_calls.current) return;
      set_log_text(text);
      set_log_error(null);
    } catch (failure) {
      if (mounted.current && call === log_calls.current) set_log_error(error_text(failure));
    }
  }, []);

  // The Log tab reads the log when it is shown and whenever the tunnel or its state changes;
  // an active tunnel's log is read again every 3 s.
  const log_name = tab === "log" && tunnel !== null ? tunnel.name : null;
  useEffect(() => {
    if (log_name === null) return;
    // The log lives in the native side's files: reading it belongs to showing the tab.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    void read_log(log_name);
    if (!active) return;
    const timer = setInterval(() => void read_log(log_name), LOG_REFRESH_MS);
    return () => clearInterval(timer);
  }, [log_name, active, read_log]);

  async function run_tunnel_action(action: () => Promise<unknown>): Promise<void> {
    set_action_running(true);
    set_top_error(null);
    try {
      await action();
    } catch (failure) {
      if (mounted.current) set_top_error(error_text(failure));
    }
    try {
      await refresh();
    } finally {
      if (mounted.current) set_action_running(false);
    }
  }

  async function add_file(event: ChangeEvent<HTMLInputElement>): Promise<void> {
    const input = event.target;
    const file = input.files?.[0];
    // Reset, so that the same file can be picked again.
    input.value = "";
    if (!file) return;
    const name = tunnel_name_from_file(file.name);
    if (name === null) {
      set_top_error(RENAME_FILE_TEXT);
      return;
    }
    if (file.size > MAX_TUNNEL_FILE_BYTES) {
      set_top_error(FILE_TOO_LARGE_TEXT);
      return;
    }
    await run_tunnel_action(async () => {
      const text = await read_file_text(file);
      await page_commands.vpnImport(name, text);
      if (mounted.current) set_selected(name);
    });
  }

  function pick(name: string): void {
    set_selected(name);
    set_delete_armed(false);
    set_editor_open(false);
  }

  function press_delete(): void {
    if (tunnel === null) return;
    if (!delete_armed) {
      set_delete_armed(true);
      return;
    }
    const name = tunnel.name;
    void run_tunnel_action(async () => {
      await delete_tunnel(name);
      if (mounted.current) set_delete_armed(false);
    });
  }

  function toggle_tunnel(): void {
    if (tunnel === null) return;
    const { name } = tunnel;
    void run_tunnel_action(() => wait_for_tunnel_job(name, !active, () => mounted.current));
  }

  function change_killswitch(on: boolean): void {
    if (tunnel === null) return;
    const { name } = tunnel;
    void run_tunnel_action(() => page_commands.vpnSetOption(name, on));
  }

  async function open_editor(): Promise<void> {
    if (tunnel === null) return;
    set_editor_error(null);
    try {
      const text = await page_commands.vpnRead(tunnel.name);
      if (!mounted.current) return;
      set_editor_text(text);
      set_editor_open(true);
    } catch (failure) {
      if (mounted.current) set_top_error(error_text(failure));
    }
  }

  // A text over the limit, which the native side refuses anyway, never enters the editor: laying
  // out a megabyte pasted by mistake would hold the page for seconds. The editor keeps the text it
  // had and says why.
  function change_editor_text(text: string): void {
    if (over_tunnel_limit(text)) {
      set_editor_error(TEXT_TOO_LARGE_TEXT);
      return;
    }
    set_editor_error((shown) => (shown === TEXT_TOO_LARGE_TEXT ? null : shown));
    set_editor_text(text);
  }

  async function save_editor(): Promise<void> {
    if (tunnel === null) return;
    set_saving(true);
    set_editor_error(null);
    try {
      await page_commands.vpnUpdate(tunnel.name, editor_text);
      if (!mounted.current) return;
      set_editor_open(false);
      void refresh();
    } catch (failure) {
      if (mounted.current) set_editor_error(error_text(failure));
    } finally {
      if (mounted.current) set_saving(false);
    }
  }

  // What each part of the page needs: the tunnel list, the details panel's actions, the tabs,
  // the log panel and the edit dialog; the selected tunnel and the error above them are shared.
  return {
    top_error,
    tunnel,
    list: { tunnel_status, action_running, delete_armed, pick, add_file, press_delete },
    actions: { action_running, toggle_tunnel, change_killswitch, open_editor },
    tabs: { tab, set_tab },
    log: {
      text: log_text,
      error: log_error,
      refresh: () => {
        if (tunnel !== null) void read_log(tunnel.name);
      },
    },
    editor: {
      open: editor_open && tunnel !== null,
      text: editor_text,
      error: editor_error,
      saving,
      set_text: change_editor_text,
      save: save_editor,
      close: () => set_editor_open(false),
    },
  };
}

export type VpnView = ReturnType<typeof useVpnView>;
export type TunnelListState = VpnView["list"];
export type TunnelActions = VpnView["actions"];
export type TunnelTabs = VpnView["tabs"];
export type TunnelLog = VpnView["log"];
export type TunnelEditor = VpnView["editor"];

// The picked file's text, decoded as UTF-8.
function read_file_text(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error("The file could not be read."));
    reader.readAsText(file, "utf-8");
  });
}
