// The banner shown while the other participants cannot be heard, with the way to share again.

export function ThemWarning({ text, onShare }: { text: string; onShare: () => void }) {
  return (
    <div className="them-warn" role="alert">
      <div className="them-warn-body">
        <div className="them-warn-title">⚠ Quillory can't hear the other participants</div>
        <div className="them-warn-text">{text}</div>
      </div>
      <button className="them-warn-btn" onClick={onShare}>
        Share their audio
      </button>
    </div>
  );
}
