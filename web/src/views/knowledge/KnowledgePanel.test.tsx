// Tests of the knowledge panel through a small harness that holds its state as MainApp does.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { knowledgeStoreOf, listDocs, openKnowledgeStore, type KnowledgeStore } from '../../retrieval/knowledgeStore';
import { freshRecords, settleRecords, type TestRecords } from '../../../testing/records';
import { KnowledgePanel } from './KnowledgePanel';
import { useKnowledge } from './useKnowledge';
import { KNOWLEDGE_KEY } from '../../lib/storageKeys';

function Harness({ knowledge }: { knowledge: KnowledgeStore }) {
  const { docs, newDocName, newDocText, setDocs, setNewDocName, setNewDocText } = useKnowledge(knowledge);
  return (
    <KnowledgePanel
      {...{ knowledge, docs, newDocName, newDocText, setDocs, setNewDocName, setNewDocText }}
    />
  );
}

let records: TestRecords;
let storage: KnowledgeStore;
beforeEach(() => {
  records = freshRecords();
  storage = knowledgeStoreOf(records, null);
});

const settle = () => act(() => settleRecords());
afterEach(cleanup);

const nameField = () => screen.getByPlaceholderText('Doc name (e.g. Pricing, Battlecard)') as HTMLInputElement;
const textField = () => screen.getByPlaceholderText('Paste product docs, pricing, battlecards, playbook…') as HTMLTextAreaElement;
const addButton = () => screen.getByRole('button', { name: 'Add to knowledge base' }) as HTMLButtonElement;
const fileInput = () => document.querySelector('input[type=file]') as HTMLInputElement;
const titles = () => [...document.querySelectorAll('.history-title')].map((t) => t.textContent);

async function choose(file: File) {
  await act(async () => {
    fireEvent.change(fileInput(), { target: { files: [file] } });
    await new Promise((resolve) => setTimeout(resolve, 20));
    await settleRecords();
  });
}

describe('KnowledgePanel', () => {
  it('says when the stored list is damaged, lists what can be read, and where the list was kept once changed', async () => {
    const cut = '[{"id":"1-a","name":"Pricing","text":"40 a seat","addedAt":1},{"id":"2-b","name":"Bat';
    await records.write([[KNOWLEDGE_KEY, cut]]);
    render(<Harness knowledge={await openKnowledgeStore(records)} />);
    expect(titles()).toEqual(['Pricing']);
    expect(screen.getByText(/^The stored document list is damaged/)).toBeTruthy();

    fireEvent.change(textField(), { target: { value: 'New notes' } });
    fireEvent.click(addButton());
    await settle();
    expect(titles()).toEqual(['Untitled', 'Pricing']);
    const [[asideKey, asideText]] = await records.withPrefix('Quillory.kb.docs.damaged.');
    expect(asideText).toBe(cut);
    expect(screen.getByText(`The damaged document list was kept as ${asideKey}.`)).toBeTruthy();
  });

  it('adds a pasted document, lists it newest first and empties both fields', async () => {
    render(<Harness knowledge={storage} />);
    fireEvent.change(nameField(), { target: { value: 'Pricing' } });
    fireEvent.change(textField(), { target: { value: '  Enterprise is 40 dollars a seat, billed yearly.  ' } });
    fireEvent.click(addButton());
    await settle();

    expect(titles()).toEqual(['Pricing']);
    expect(screen.getByText('Knowledge base (1) — answers are grounded in these')).toBeTruthy();
    expect(document.querySelector('.history-meta')!.textContent).toMatch(/^47 chars · /);
    expect(nameField().value).toBe('');
    expect(textField().value).toBe('');
  });

  it('writes the length with digit grouping and the local date', async () => {
    const addedAt = Date.UTC(2026, 11, 15, 12);
    await records.write([[KNOWLEDGE_KEY, JSON.stringify([{ id: '1-a', name: 'Long', text: 'x'.repeat(1234), addedAt }])]]);
    storage = await openKnowledgeStore(records);
    render(<Harness knowledge={storage} />);
    expect(document.querySelector('.history-meta')!.textContent).toBe(
      `${(1234).toLocaleString()} chars · ${new Date(addedAt).toLocaleDateString()}`,
    );
  });

  it('keeps the add button disabled while the text is blank', () => {
    render(<Harness knowledge={storage} />);
    expect(addButton().disabled).toBe(true);
    fireEvent.change(textField(), { target: { value: ' \n\t ' } });
    expect(addButton().disabled).toBe(true);
    fireEvent.change(textField(), { target: { value: 'x' } });
    expect(addButton().disabled).toBe(false);
  });

  it('says so when storage refuses the document, and keeps what the user typed', async () => {
    render(<Harness knowledge={storage} />);
    records.refuseWrites();
    fireEvent.change(nameField(), { target: { value: 'Battlecard' } });
    fireEvent.change(textField(), { target: { value: 'A long battlecard.' } });
    fireEvent.click(addButton());
    await settle();

    expect(screen.getByRole('alert').textContent).toMatch(/^Storage is full, so the document was not added/);
    expect(titles()).toEqual([]);
    expect(nameField().value).toBe('Battlecard');
    expect(textField().value).toBe('A long battlecard.');
    expect(await records.get(KNOWLEDGE_KEY)).toBeNull();
  });

  it('adds an uploaded file under its own name, leaving the fields alone, as often as it is chosen', async () => {
    render(<Harness knowledge={storage} />);
    fireEvent.change(nameField(), { target: { value: 'Typed name' } });
    const file = new File(['Refunds within 30 days.'], 'policy.md', { type: 'text/markdown' });
    await choose(file);
    await choose(file);

    expect(titles()).toEqual(['policy.md', 'policy.md']);
    expect(listDocs(storage)[0]!.text).toBe('Refunds within 30 days.');
    expect(nameField().value).toBe('Typed name');
    expect(fileInput().value).toBe('');
  });

  it('reads a file that starts with a UTF-16 byte-order mark in that encoding', async () => {
    render(<Harness knowledge={storage} />);
    const utf16 = new Uint8Array([0xff, 0xfe, 0x4f, 0x00, 0x4b, 0x00]);
    await choose(new File([utf16], 'notes.txt'));
    expect(listDocs(storage)[0]!.text).toBe('OK');
  });

  it('says so when a chosen file cannot be read, and adds nothing', async () => {
    render(<Harness knowledge={storage} />);
    const file = new File(['gone'], 'moved.txt');
    file.arrayBuffer = () => Promise.reject(new DOMException('The file was moved.', 'NotReadableError'));
    await choose(file);
    expect(screen.getByRole('alert').textContent).toBe('Could not read moved.txt: The file was moved.');
    expect(listDocs(storage)).toEqual([]);
  });

  it('removes a document at once', async () => {
    render(<Harness knowledge={storage} />);
    for (const text of ['first', 'second']) {
      fireEvent.change(textField(), { target: { value: text } });
      fireEvent.click(addButton());
      await settle();
    }
    fireEvent.click(screen.getAllByRole('button', { name: '✕' })[0]!);
    await settle();
    expect(listDocs(storage).map((d) => d.text)).toEqual(['first']);
    expect(titles()).toEqual(['Untitled']);
  });
});
