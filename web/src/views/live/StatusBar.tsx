// The status line at the bottom of the main window, with the spinner while a task runs.

import type { BusyState } from '../../types';

export interface StatusBarProps {
  status: string;
  busy: BusyState;
  offerDebug: boolean;
  onShowDebug: () => void;
}

export function StatusBar({ status, busy, offerDebug, onShowDebug }: StatusBarProps) {
  return (
    <footer className="statusbar">
      <span className="status-text" role="status">
        {status}
      </span>
      {busy !== 'none' && <span className="spinner" aria-label="Working" />}
      {offerDebug && (
        <button className="btn small" onClick={onShowDebug}>
          debug
        </button>
      )}
    </footer>
  );
}
