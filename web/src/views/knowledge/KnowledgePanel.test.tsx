// Tests of the knowledge panel through a small harness that holds MainApp's part of the state.
import { useState } from 'react';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { KnowledgeDoc } from '../../types';
import { KNOWLEDGE_KEY, listDocs } from '../../retrieval/knowledgeStore';
import { createMemoryStorage, type MemoryStorage } from '../../../testing/memoryStorage';
import { KnowledgePanel } from './KnowledgePanel';


function Harness({ storage }: { storage: Storage }) {
  const [docs, setDocs] = useState<KnowledgeDoc[]>(() => listDocs(storage));
  const [newDocName, setNewDocName] = useState('');
  const [newDocText, setNewDocText] = useState('');
  return (
    <KnowledgePanel
      {...{ storage, docs, newDocName, newDocText, setDocs, setNewDocName, setNewDocText }}
    />
  );
}

let storage: MemoryStorage;
beforeEach(() => {
  storage = createMemoryStorage();
});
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
  });
}

describe('KnowledgePanel', () => {
  it('adds a pasted document, lists it newest first and empties both fields', () => {
    render(<Harness storage={storage} />);
    fireEvent.change(nameField(), { target: { value: 'Pricing' } });
    fireEvent.change(textField(), { target: { value: '  Enterprise is 40 dollars a seat, billed yearly.  ' } });
    fireEvent.click(addButton());

    expect(titles()).toEqual(['Pricing']);
    expect(screen.getByText('Knowledge base (1) — answers are grounded in these')).toBeTruthy();
    expect(document.querySelector('.history-meta')!.textContent).toMatch(/^47 chars · /);
    expect(nameField().value).toBe('');
    expect(textField().value).toBe('');
  });

  it('writes the length with digit grouping and the local date', () => {
    const addedAt = Date.UTC(2026, 11, 15, 12);
    storage.setItem(KNOWLEDGE_KEY, JSON.stringify([{ id: '1-a', name: 'Long', text: 'x'.repeat(1234), addedAt }]));
    render(<Harness storage={storage} />);
    expect(document.querySelector('.history-meta')!.textContent).toBe(
      `${(1234).toLocaleString()} chars · ${new Date(addedAt).toLocaleDateString()}`,
    );
  });

  it('keeps the add button disabled while the text is blank', () => {
    render(<Harness storage={storage} />);
    expect(addButton().disabled).toBe(true);
    fireEvent.change(textField(), { target: { value: ' \n\t ' } });
    expect(addButton().disabled).toBe(true);
    fireEvent.change(textField(), { target: { value: 'x' } });
    expect(addButton().disabled).toBe(false);
  });

  it('says so when storage refuses the document, and keeps what the user typed', () => {
    render(<Harness storage={storage} />);
    storage.refuseWrites();
    fireEvent.change(nameField(), { target: { value: 'Battlecard' } });
    fireEvent.change(textField(), { target: { value: 'A long battlecard.' } });
    fireEvent.click(addButton());

    expect(screen.getByRole('alert').textContent).toMatch(/^Page storage is full, so the document was not added/);
    expect(titles()).toEqual([]);
    expect(nameField().value).toBe('Battlecard');
    expect(textField().value).toBe('A long battlecard.');
    expect(storage.getItem(KNOWLEDGE_KEY)).toBeNull();
  });

  it('adds an uploaded file under its own name, leaving the fields alone, as often as it is chosen', async () => {
    render(<Harness storage={storage} />);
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
    render(<Harness storage={storage} />);
    const utf16 = new Uint8Array([0xff, 0xfe, 0x4f, 0x00, 0x4b, 0x00]);
    await choose(new File([utf16], 'notes.txt'));
    expect(listDocs(storage)[0]!.text).toBe('OK');
  });

  it('says so when a chosen file cannot be read, and adds nothing', async () => {
    render(<Harness storage={storage} />);
    const file = new File(['gone'], 'moved.txt');
    file.arrayBuffer = () => Promise.reject(new DOMException('The file was moved.', 'NotReadableError'));
    await choose(file);
    expect(screen.getByRole('alert').textContent).toBe('Could not read moved.txt: The file was moved.');
    expect(listDocs(storage)).toEqual([]);
  });

  it('removes a document at once', () => {
    render(<Harness storage={storage} />);
    for (const text of ['first', 'second']) {
      fireEvent.change(textField(), { target: { value: text } });
      fireEvent.click(addButton());
    }
    fireEvent.click(screen.getAllByRole('button', { name: '✕' })[0]!);
    expect(listDocs(storage).map((d) => d.text)).toEqual(['first']);
    expect(titles()).toEqual(['Untitled']);
  });
});
