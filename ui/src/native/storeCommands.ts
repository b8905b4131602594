// The stored-file commands, apart from the rest of the command table so that the model's stores
// (tunnel tombstones among them, which the table's tunnel delete records) call them without an
// import cycle.
import { invoke_command, type JsonValue } from "./invoke";

export const store_commands = {
  getStore: (name: string) => invoke_command<JsonValue>("get_store", { name }),
  saveStore: (name: string, value: unknown) => invoke_command<null>("save_store", { name, value }),
};
