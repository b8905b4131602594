// An in-memory native side for unit tests: each command answers through a handler, and every
// call is recorded in order.
import { set_command_transport, type CommandArgs } from "../invoke";

export interface FakeCall {
  name: string;
  args: CommandArgs;
}

export type FakeHandler = (args: CommandArgs) => unknown;

export function install_fake_native(handlers: Record<string, FakeHandler>) {
  const calls: FakeCall[] = [];
  set_command_transport(async (name, args) => {
    calls.push({ name, args });
    const handler = handlers[name];
    if (!handler) throw "This part of Larkspan is not built yet.";
    return handler(args);
  });
  return { calls, handlers, names: () => calls.map((call) => call.name) };
}

export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}
