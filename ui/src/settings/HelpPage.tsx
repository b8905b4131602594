import { Card } from "../components";
import { help_topics } from "./helpTopics";

export function HelpPage() {
  return (
    <div className="view-enter flex w-full max-w-[672px] flex-col gap-4">
      <h1>Help</h1>
      <p className="text-muted">Everything here works offline.</p>
      <Card className="p-0">
        {help_topics.map((topic, index) => (
          <details key={index} className="border-b border-border px-5 py-4 last:border-b-0">
            <summary className="cursor-pointer rounded-sm text-sm font-medium text-text">{topic.q}</summary>
            <p className="mt-2 text-sm text-muted">{topic.a}</p>
          </details>
        ))}
      </Card>
    </div>
  );
}
