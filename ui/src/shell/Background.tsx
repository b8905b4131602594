// The fixed background layer with its two drifting glows.
export function Background() {
  return (
    <div className="ember-bg" aria-hidden="true">
      <div className="ember-orb a" />
      <div className="ember-orb b" />
    </div>
  );
}
