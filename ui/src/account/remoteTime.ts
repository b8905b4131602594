// A time stamped by the back-end: an ISO 8601 date-time read as milliseconds since 1970,
// fractions below a millisecond dropped; anything that does not read as a date counts as 0.
const ISO_TIME = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2}):(\d{2})(?:[.,](\d+))?(Z|z|[+-]\d{2}(?::?\d{2})?)?$/;

export function remote_time(value: unknown): number {
  if (typeof value !== "string") return 0;
  const match = ISO_TIME.exec(value.trim());
  if (match === null) {
    const parsed = Date.parse(value);
    return Number.isFinite(parsed) ? parsed : 0;
  }
  const [, year, month, day, hour, minute, second, fraction = "", zone = "Z"] = match;
  const whole = Date.UTC(Number(year), Number(month) - 1, Number(day), Number(hour), Number(minute), Number(second));
  if (!Number.isFinite(whole)) return 0;
  const millis = Number((fraction + "000").slice(0, 3));
  let offset = 0;
  if (zone !== "Z" && zone !== "z") {
    const sign = zone.startsWith("-") ? -1 : 1;
    const digits = zone.slice(1).replace(":", "");
    offset = sign * (Number(digits.slice(0, 2)) * 60 + Number(digits.slice(2, 4) || "0")) * 60_000;
  }
  return whole + millis - offset;
}
