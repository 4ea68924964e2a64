// The pre-call brief panel: who the user is about to meet, and the brief the model wrote for it,
// shown as plain text with its line breaks.

import type { Brief } from './useBrief';

export function BriefPanel({ brief }: { brief: Brief }) {
  return (
    <div className="settings brief">
      <label>Pre-call brief — prep for who you're about to meet</label>
      <div className="row">
        <input
          value={brief.briefName}
          onChange={(event) => brief.setBriefName(event.target.value)}
          placeholder="Name (e.g. Dana Whitfield)"
        />
        <input
          value={brief.briefCompany}
          onChange={(event) => brief.setBriefCompany(event.target.value)}
          placeholder="Company (e.g. Northwind Traders)"
        />
      </div>
      <textarea
        className="kb-text"
        value={brief.briefNotes}
        onChange={(event) => brief.setBriefNotes(event.target.value)}
        placeholder="Paste anything you know: their professional profile's About section, past emails, agenda, notes…"
      />
      <div className="row">
        <button className="btn primary" disabled={brief.briefBusy} onClick={() => void brief.generateBrief()}>
          {brief.briefBusy ? 'Preparing…' : 'Generate brief'}
        </button>
      </div>
      {brief.briefText !== '' && (
        <div className="card suggestion brief-card">
          <div className="pre">{brief.briefText}</div>
        </div>
      )}
    </div>
  );
}
