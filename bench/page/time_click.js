// Run in the page with the texts `control`, `text`, `shown`, `attribute` and `value`: clicks the
// first element of `control` whose text starts with `text` and answers the milliseconds from the
// click to the animation frame after the first one at which the element of `shown` that starts
// with the same text has the attribute at that value (so that frame's layout and paint are in),
// or -1 after 30 s. Read by live_view_bench.mjs and by the window program it drives
// (tests/window/window_live_view.cpp).
async ({ control, text, shown, attribute, value }) => {
  const find = (selector) =>
    [...document.querySelectorAll(selector)].find((element) => element.textContent.trim().startsWith(text));
  return await new Promise((done) => {
    const clicked = performance.now();
    let drawn = false;
    const watch = () => {
      const now = performance.now() - clicked;
      if (drawn || now > 30000) return done(drawn ? now : -1);
      drawn = find(shown)?.getAttribute(attribute) === value;
      requestAnimationFrame(watch);
    };
    find(control).click();
    requestAnimationFrame(watch);
  });
};
