// The user's knowledge documents in the record store, and the search that grounds the assistant in them.
//
//   const knowledge = await openKnowledgeStore(records);
//   const doc = await addDoc(knowledge, 'Pricing', text);   // rejects with the store's error when refused
//   const best = searchDocs(knowledge, 'enterprise price', 3);
//   const grounding = toGrounding(best);
//
// The list is read once when the store opens and replaced after every write that landed; every
// search chunks and ranks the documents afresh. A stored list that cannot be read whole lists the
// documents still readable in it, and is copied under a key of its own by the write that replaces it.

import type { GroundingItem, KnowledgeDoc, ScoredChunk, TextChunk } from '../types';
import { inTurn, type RecordChange, type RecordStore } from '../lib/recordStore';
import { DEFAULT_RESULT_COUNT, rankChunks } from './bm25';
import { chunkText } from './chunkText';
import { KNOWLEDGE_DAMAGED_PREFIX, KNOWLEDGE_KEY } from '../lib/storageKeys';

const UNTITLED = 'Untitled';

function isKnowledgeDoc(value: unknown): value is KnowledgeDoc {
  if (typeof value !== 'object' || value === null) return false;
  const doc = value as Record<string, unknown>;
  return (
    typeof doc.id === 'string' &&
    typeof doc.name === 'string' &&
    typeof doc.text === 'string' &&
    typeof doc.addedAt === 'number'
  );
}

export interface KnowledgeStore {
  readonly records: RecordStore;
  /** The readable documents, newest first. */
  docs: KnowledgeDoc[];
  /** False when the stored list holds entries that could not be read; a rewrite would drop them. */
  whole: boolean;
  /** Where the last write kept the damaged list it replaced; null when it replaced none. */
  keptAside: string | null;
  queue: Promise<unknown>;
}

function parseDocs(text: string | null): { docs: KnowledgeDoc[]; whole: boolean } {
  if (text === null) return { docs: [], whole: true };
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { docs: salvageDocs(text), whole: false };
  }
  if (!Array.isArray(value)) return { docs: [], whole: false };
  // Keep the readable documents of a partly damaged list rather than dropping them all.
  const docs = value.filter(isKnowledgeDoc);
  return { docs, whole: docs.length === value.length };
}

/**
 * The documents whose JSON is complete in a list cut short or otherwise broken: every object at the
 * list's own level that parses on its own and is a document.
 */
function salvageDocs(text: string): KnowledgeDoc[] {
  const docs: KnowledgeDoc[] = [];
  let depth = 0;
  let start = 0;
  let inString = false;
  let escaped = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (inString) {
      if (escaped) escaped = false;
      else if (c === '\\') escaped = true;
      else if (c === '"') inString = false;
      continue;
    }
    if (c === '"') inString = true;
    else if (c === '{' && depth++ === 0) start = i;
    else if (c === '}' && depth > 0 && --depth === 0) {
      const doc = parsedOrNull(text.slice(start, i + 1));
      if (isKnowledgeDoc(doc)) docs.push(doc);
    }
  }
  return docs;
}

function parsedOrNull(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

export async function openKnowledgeStore(records: RecordStore): Promise<KnowledgeStore> {
  return knowledgeStoreOf(records, await records.get(KNOWLEDGE_KEY));
}

/** A store over records whose stored list reads as `text` (null for none). */
export function knowledgeStoreOf(records: RecordStore, text: string | null): KnowledgeStore {
  return { records, ...parseDocs(text), keptAside: null, queue: Promise.resolve() };
}

/** The stored documents, newest first; an unreadable value reads as none. */
export function listDocs(knowledge: KnowledgeStore): KnowledgeDoc[] {
  return knowledge.docs;
}

function randomSuffix(random: () => number): string {
  return random().toString(36).split('.')[1]?.slice(0, 5) ?? '';
}

// One write at a time, each from the list the one before left.
function writeDocs(
  knowledge: KnowledgeStore,
  change: (docs: KnowledgeDoc[]) => KnowledgeDoc[],
  now: number,
): Promise<void> {
  return inTurn(knowledge, async () => {
    let docs: KnowledgeDoc[] = [];
    let keptAside: string | null = null;
    // Read again inside the write, so a document another page of the origin added stays.
    await knowledge.records.update(KNOWLEDGE_KEY, (stored) => {
      const read = parseDocs(stored);
      docs = change(read.docs);
      const written: RecordChange = [KNOWLEDGE_KEY, JSON.stringify(docs)];
      if (read.whole) return [written];
      keptAside = `${KNOWLEDGE_DAMAGED_PREFIX}${now}`;
      return [[keptAside, stored], written];
    });
    knowledge.docs = docs;
    knowledge.whole = true;
    knowledge.keptAside = keptAside ?? knowledge.keptAside;
  });
}

/** Stores a new document in front of the others; a refused write rejects and changes nothing. */
export async function addDoc(
  knowledge: KnowledgeStore,
  name: string,
  text: string,
  now: number = Date.now(),
  random: () => number = Math.random,
): Promise<KnowledgeDoc> {
  const doc: KnowledgeDoc = {
    id: `${now}-${randomSuffix(random)}`,
    name: name.trim() || UNTITLED,
    text: text.trim(),
    addedAt: now,
  };
  await writeDocs(knowledge, (docs) => [doc, ...docs], now);
  return doc;
}

export function removeDoc(knowledge: KnowledgeStore, id: string, now: number = Date.now()): Promise<void> {
  return writeDocs(knowledge, (docs) => docs.filter((doc) => doc.id !== id), now);
}

/** The chunks of every document, in stored order, each named after its document. */
export function docChunks(knowledge: KnowledgeStore): TextChunk[] {
  return listDocs(knowledge).flatMap((doc) => chunkText(doc.name, doc.text));
}

export function searchDocs(knowledge: KnowledgeStore, query: string, count = DEFAULT_RESULT_COUNT): ScoredChunk[] {
  return rankChunks(query, docChunks(knowledge), count);
}

/** What a language-model task receives of ranked chunks, best first. */
export function toGrounding(ranked: readonly ScoredChunk[]): GroundingItem[] {
  return ranked.map(({ chunk }) => ({ source: chunk.source, text: chunk.text }));
}
