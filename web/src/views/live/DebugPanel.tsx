// The debug log under the main region, newest line first.

export function DebugPanel({ lines, onHide }: { lines: readonly string[]; onHide: () => void }) {
  return (
    <section className="debug" aria-label="Debug log">
      <div className="debug-head">
        <span>Debug log</span>
        <button className="btn small" onClick={onHide}>
          hide
        </button>
      </div>
      <div className="debug-list">
        {lines.map((line, index) => (
          <div className="debug-line" key={`${index}-${line}`}>
            {line}
          </div>
        ))}
      </div>
    </section>
  );
}
