import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { HelpPage } from "./HelpPage";
import { help_topics } from "./helpTopics";

describe("HelpPage", () => {
  it("lists 15 questions, all closed; opening one leaves the others as they are", async () => {
    const { container } = render(<HelpPage />);
    expect(screen.getByRole("heading", { level: 1, name: "Help" })).toBeInTheDocument();
    expect(screen.getByText("Everything here works offline.")).toBeInTheDocument();
    const rows = [...container.querySelectorAll("details")];
    expect(rows).toHaveLength(15);
    expect(rows.every((row) => !row.open)).toBe(true);
    expect(rows.map((row) => row.querySelector("summary")?.textContent)).toEqual(help_topics.map((topic) => topic.q));
    await userEvent.click(screen.getByText("How do filters work?"));
    expect(rows.filter((row) => row.open).map((row) => row.querySelector("summary")?.textContent)).toEqual([
      "How do filters work?",
    ]);
  });

  it("names the two web domains and keeps the straight quotes of answer 6", () => {
    expect(help_topics[0].a).toContain("(you can turn that off in Settings), db-ip.com once a month");
    expect(help_topics[1].a.startsWith("Install Npcap (npcap.com), then restart the app.")).toBe(true);
    expect(help_topics[5].a).toContain('Leave "Share internet automatically" on');
    expect(help_topics[8].a).toContain("up to 256 addresses,.");
  });
});
