// The content of the summary view's "Action items" card: the extract button until items exist,
// then one row per item with its confirm button, and the outcome of the last confirmed item.

import type { ActionItem, BusyState } from '../../types';
import { whenLabel } from '../../export/actionNote';
import { isFailedOutcome } from './runAction';

export interface ActionItemsBlockProps {
  items: readonly ActionItem[];
  status: string;
  busy: BusyState;
  /** The start of the call the items came from; a date without a year counts from it. */
  callTime: number;
  onExtract: () => void;
  onConfirm: (item: ActionItem) => void;
}

function detailLine(item: ActionItem, callTime: number): string {
  if (item.when === undefined || item.when === '') return item.detail;
  return `${item.detail} · ${whenLabel(item.when, callTime)}`;
}

export function ActionItemsBlock({ items, status, busy, callTime, onExtract, onConfirm }: ActionItemsBlockProps) {
  if (items.length === 0) {
    return (
      <button className="btn small" disabled={busy !== 'none'} onClick={onExtract}>
        ⚡ Extract action items
      </button>
    );
  }
  return (
    <>
      <div className="actions">
        {items.map((item, index) => (
          <div className="action-row" key={index}>
            <span className={`action-badge ${item.type}`}>{item.type}</span>
            <div className="action-body">
              <div className="action-title">{item.title}</div>
              <div className="action-detail">{detailLine(item, callTime)}</div>
            </div>
            <button className="btn small primary" onClick={() => onConfirm(item)}>
              Confirm
            </button>
          </div>
        ))}
      </div>
      {status !== '' && <div className={isFailedOutcome(status) ? 'action-status failed' : 'action-status'}>{status}</div>}
    </>
  );
}
