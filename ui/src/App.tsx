import { useEffect, useState } from "react";
import { page_commands } from "./native/commands";

// A first page that checks the command road; the shell and its views replace it.
export function App() {
  const [status, set_status] = useState("Connecting…");
  useEffect(() => {
    page_commands
      .dataFolder()
      .then((folder) => set_status(`Data folder: ${folder}`))
      .catch((error: unknown) => set_status(String(error)));
  }, []);
  return (
    <main className="p-6 font-sans">
      <h1 className="text-2xl font-semibold">Larkspan</h1>
      <p role="status">{status}</p>
    </main>
  );
}
