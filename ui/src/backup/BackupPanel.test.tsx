import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { install_fake_native } from "../native/testing/fakeNative";
import { BackupPanel, BACKUP_TEXT } from "./BackupPanel";

vi.mock("../components/download", () => ({ download_file: vi.fn(), download_blob: vi.fn() }));
import { download_file } from "../components/download";

afterEach(() => {
  vi.clearAllMocks();
});

function native(overrides: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const stores: Record<string, unknown> = {};
  return install_fake_native({
    get_store: (args) => stores[args.name as string] ?? null,
    save_store: (args) => {
      stores[args.name as string] = args.value;
      return null;
    },
    get_filters: () => [],
    save_filters: () => null,
    vpn_sync_list: () => [{ name: "home", hash: "0".repeat(32), modified: 1 }],
    vpn_sync_read: () => "[Interface]\n",
    vpn_sync_write: () => null,
    ...overrides,
  });
}

// jsdom's File has no text(); the web view's has.
function file_of(content: string): File {
  const file = new File([content], "backup.json", { type: "application/json" });
  Object.defineProperty(file, "text", { value: async () => content });
  return file;
}

function choose(file: File | null) {
  const input = screen.getByLabelText("Choose a backup file to import") as HTMLInputElement;
  Object.defineProperty(input, "files", { value: file === null ? [] : [file], configurable: true });
  fireEvent.change(input);
  return input;
}

describe("BackupPanel", () => {
  it("shows its heading and text, and exports with the summary in the singular", async () => {
    native();
    render(<BackupPanel />);
    expect(screen.getByRole("heading", { name: "Export and import everything" })).toBeInTheDocument();
    expect(screen.getByText(BACKUP_TEXT)).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Export everything" }));
    expect(await screen.findByRole("status")).toHaveTextContent("Exported 0 IP addresses, 0 filters and 1 tunnel.");
    const [name, text, type] = vi.mocked(download_file).mock.calls[0];
    expect(name).toMatch(/^larkspan-backup-\d{4}-\d{2}-\d{2}\.json$/);
    expect(JSON.parse(text as string).tunnels).toEqual([{ name: "home", text: "[Interface]\n" }]);
    expect(type).toBe("application/json");
  });

  it("a failing export offers no file and shows the command's text", async () => {
    native({
      vpn_sync_read: () => {
        throw "That tunnel file cannot be read.";
      },
    });
    render(<BackupPanel />);
    await userEvent.click(screen.getByRole("button", { name: "Export everything" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("That tunnel file cannot be read.");
    expect(download_file).not.toHaveBeenCalled();
  });

  it("imports a chosen file, clears the chooser, and says when no file was chosen or the file is no backup", async () => {
    native({ vpn_sync_list: () => [] });
    render(<BackupPanel />);
    const file = file_of(JSON.stringify({ kind: "larkspan-backup", tunnels: [{ name: "w", text: "[Interface]\n" }] }));
    const input = choose(file);
    expect(await screen.findByRole("status")).toHaveTextContent(
      "Imported 0 IP addresses, 0 filters (switched off) and 1 tunnel.",
    );
    expect(input.value).toBe("");

    choose(null);
    expect(await screen.findByText("No file chosen.")).toHaveAttribute("role", "status");

    choose(file_of("{"));
    expect(await screen.findByRole("alert")).toHaveTextContent("That file is not a Larkspan backup.");
  });
});
