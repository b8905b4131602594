import { useEffect, useLayoutEffect, useRef, type ReactNode } from "react";
import { active_view, show_view } from "../model/activeView";
import { load_filter_list } from "../model/filterList";
import { global_filters } from "../model/globalFilters";
import { useStore } from "../model/useStore";
import { VIEWS, type ViewEntry, type ViewId } from "../model/views";
import { page_commands } from "../native/commands";
import { EVENT_FILTERS_SYNCED } from "../native/names";
import { HelpPage } from "../settings/HelpPage";
import { SettingsPage } from "../settings/SettingsPage";
import { AdminPage } from "../sharing/AdminPage";
import { follow_global_filters } from "../sharing/globalFilterState";
import {
  edit_global_filter,
  publish_global_filter,
  retire_global_filter,
  set_global_filter_override,
} from "../sharing/globalFilters";
import { CapturePage } from "../views/capture/CapturePage";
import { DevicesPage } from "../views/devices/DevicesPage";
import { FiltersPage } from "../views/filters/FiltersPage";
import type { GlobalFilterOperations } from "../views/filters/filtersText";
import { HotspotPage } from "../views/hotspot/HotspotPage";
import { IpStoragePage } from "../views/ipstorage/IpStoragePage";
import { VpnPage } from "../views/vpn/VpnPage";
import { Background } from "./Background";
import { NavBar } from "./NavBar";
import { useViewScroll } from "./useViewScroll";
import { ADMIN_ITEM, MAIN_ITEMS, TRAILING_ITEMS } from "./navigation";
import { UpdateBanner } from "../update/UpdateBanner";
import { set_update_reply, update_reply } from "../update/updateReply";
import { start_auto_sync } from "../sync/syncRun";

// The account's operations on global filters; each sends "global-filters-synced" when it
// succeeds, on which the shell loads the global filters again.
// Admin arrives seconds after a sign-in, once the account's role is known: its room is kept.
const RESERVED_ITEMS = [ADMIN_ITEM];

const GLOBAL_FILTER_OPERATIONS: GlobalFilterOperations = {
  set_override: set_global_filter_override,
  publish: publish_global_filter,
  edit: edit_global_filter,
  retire: retire_global_filter,
};

// The start-up calls, once per page load, none waiting for the one before.
function start_up(): () => void {
  page_commands.checkUpdate().then(set_update_reply, () => undefined);
  const reload_filters = () => void load_filter_list();
  window.addEventListener(EVENT_FILTERS_SYNCED, reload_filters);
  const stop_auto_sync = start_auto_sync();
  const stop_global_filters = follow_global_filters();
  void load_filter_list();
  return () => {
    window.removeEventListener(EVENT_FILTERS_SYNCED, reload_filters);
    stop_auto_sync();
    stop_global_filters();
  };
}

export function AppShell() {
  const active = useStore(active_view);
  const update = useStore(update_reply);
  const { admin } = useStore(global_filters);

  const content_area = useViewScroll(active);

  useEffect(start_up, []);

  // The Admin page goes with the administrator's sign-out; Settings, where that happened, shows.
  useEffect(() => {
    if (!admin && active === "admin") show_view("settings");
  }, [admin, active]);

  // The first view is painted without its entrance; every later change of view has it.
  const first_view = useRef(true);
  useLayoutEffect(() => {
    if (first_view.current) {
      first_view.current = false;
      return;
    }
    delete document.documentElement.dataset.firstView;
  }, [active]);

  // Each view's content. A view's root element carries "view-enter" so that its top-level blocks
  // enter one after another.
  const content: Record<ViewId, () => ReactNode> = {
    capture: () => <CapturePage />,
    filters: () => <FiltersPage globalOperations={GLOBAL_FILTER_OPERATIONS} />,
    devices: () => <DevicesPage />,
    "ip-storage": () => <IpStoragePage />,
    vpn: () => <VpnPage />,
    hotspot: () => <HotspotPage />,
    help: () => <HelpPage />,
    settings: () => <SettingsPage update={update} onUpdate={set_update_reply} />,
    admin: () => <AdminPage />,
  };
  const slots = VIEWS.filter((view) => view.place !== "admin" || admin);
  // A view that lays out its own scrolling gets exactly the content area's height; the others
  // grow with their content and the main area scrolls.
  const fills = slots.some((slot) => slot.id === active && slot.full_height);
  const wide = slots.some((slot: ViewEntry) => slot.id === active && slot.full_width === true);

  return (
    <>
      <Background />
      <div className="relative z-10 flex h-full flex-col">
        <header className="flex shrink-0 flex-col gap-3 px-6 pt-4">
          <UpdateBanner reply={update} />
          <NavBar
            items={MAIN_ITEMS}
            trailing={admin ? [...TRAILING_ITEMS, ADMIN_ITEM] : TRAILING_ITEMS}
            reserved={RESERVED_ITEMS}
            active={active}
            onSelect={show_view}
          />
        </header>
        <main
          ref={content_area}
          className="min-h-0 flex-1 overflow-y-auto p-6 [scrollbar-gutter:stable] [@media(max-height:760px)]:py-3"
        >
          <div
            className={
              "mx-auto flex w-full flex-col " +
              (wide ? "" : "max-w-[1400px] ") +
              (fills ? "h-full min-h-0" : "min-h-full")
            }
          >
            {slots.map((slot) => {
              const shown = slot.id === active;
              if (slot.mounting === "while-shown" && !shown) return null;
              return (
                <div
                  key={slot.id}
                  data-view={slot.id}
                  hidden={!shown}
                  className={"page " + (slot.full_height ? "flex min-h-0 flex-1 flex-col" : "")}
                >
                  {content[slot.id]()}
                </div>
              );
            })}
          </div>
        </main>
      </div>
    </>
  );
}
