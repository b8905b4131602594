// The width in pixels a text takes in the page's type, measured on a canvas (no layout), with the
// results kept: the tables ask for the same addresses, ports and times on every draw.
//
// Figures are measured as zeros: the tables set numbers in figures of even width, which a canvas
// cannot be asked for, and the zero is as wide as those.
export interface TextStyle {
  // Pixels.
  size: number;
  weight?: number;
}

const KEPT_MOST = 20_000;
const kept = new Map<string, number>();
type Context = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;
let context: Context | null | undefined;
let family: string | undefined;

function canvas_context(): Context | null {
  if (context === undefined) {
    try {
      if (typeof OffscreenCanvas !== "undefined") context = new OffscreenCanvas(1, 1).getContext("2d");
      // A test's document has no canvas to draw on (and says so on every call).
      else if (typeof document === "undefined" || navigator.userAgent.includes("jsdom")) context = null;
      else context = document.createElement("canvas").getContext("2d");
    } catch {
      context = null;
    }
  }
  return context ?? null;
}

function page_family(): string {
  family ??=
    typeof document === "undefined" ? "sans-serif" : getComputedStyle(document.body).fontFamily || "sans-serif";
  return family;
}

// Until the page's own face has loaded, a canvas measures another one: nothing is kept then.
function fonts_settled(): boolean {
  return typeof document === "undefined" || !document.fonts || document.fonts.status === "loaded";
}

export function text_width(text: string, style: TextStyle, even_figures = false): number {
  const measured = even_figures ? text.replace(/\d/g, "0") : text;
  const key = `${style.size}/${style.weight ?? 400}/${measured}`;
  const known = kept.get(key);
  if (known !== undefined) return known;
  const canvas = canvas_context();
  let width: number;
  if (canvas) {
    canvas.font = `${style.weight ?? 400} ${style.size}px ${page_family()}`;
    width = Math.ceil(canvas.measureText(measured).width);
  } else {
    // Without a canvas (a test's document): a fair average for the page's face.
    width = Math.ceil(measured.length * style.size * 0.6);
  }
  if (fonts_settled()) {
    if (kept.size >= KEPT_MOST) kept.clear();
    kept.set(key, width);
  }
  return width;
}

// The widest word of a heading, which wraps onto a second line rather than being cut.
export function heading_width(heading: string, style: TextStyle): number {
  return Math.max(0, ...heading.split(" ").map((word) => text_width(word, style)));
}
