// The user's knowledge documents in page storage, and the search that grounds the assistant in them.
//
//   const doc = addDoc(localStorage, 'Pricing', text);   // throws the storage's error when refused
//   const best = searchDocs(localStorage, 'enterprise price', 3);
//   const grounding = toGrounding(best);
//
// Every search reads, chunks and ranks the stored documents afresh.

import type { GroundingItem, KnowledgeDoc, ScoredChunk, TextChunk } from '../types';
import { readJson } from '../lib/storage';
import { DEFAULT_RESULT_COUNT, rankChunks } from './bm25';
import { chunkText } from './chunkText';

export const KNOWLEDGE_KEY = 'Quillory.kb.docs';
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

function isArray(value: unknown): value is unknown[] {
  return Array.isArray(value);
}

/** The stored documents, newest first; an unreadable value reads as none. */
export function listDocs(storage: Storage): KnowledgeDoc[] {
  // Keep the readable documents of a partly damaged list rather than dropping them all.
  return readJson(storage, KNOWLEDGE_KEY, [], isArray).filter(isKnowledgeDoc);
}

function randomSuffix(random: () => number): string {
  return random().toString(36).split('.')[1]?.slice(0, 5) ?? '';
}

/** Stores a new document in front of the others; a refused write throws and changes nothing. */
export function addDoc(
  storage: Storage,
  name: string,
  text: string,
  now: number = Date.now(),
  random: () => number = Math.random,
): KnowledgeDoc {
  const doc: KnowledgeDoc = {
    id: `${now}-${randomSuffix(random)}`,
    name: name.trim() || UNTITLED,
    text: text.trim(),
    addedAt: now,
  };
  storage.setItem(KNOWLEDGE_KEY, JSON.stringify([doc, ...listDocs(storage)]));
  return doc;
}

export function removeDoc(storage: Storage, id: string): void {
  storage.setItem(KNOWLEDGE_KEY, JSON.stringify(listDocs(storage).filter((doc) => doc.id !== id)));
}

/** The chunks of every document, in stored order, each named after its document. */
export function docChunks(storage: Storage): TextChunk[] {
  return listDocs(storage).flatMap((doc) => chunkText(doc.name, doc.text));
}

export function searchDocs(storage: Storage, query: string, count = DEFAULT_RESULT_COUNT): ScoredChunk[] {
  return rankChunks(query, docChunks(storage), count);
}

/** What a language-model task receives of ranked chunks, best first. */
export function toGrounding(ranked: readonly ScoredChunk[]): GroundingItem[] {
  return ranked.map(({ chunk }) => ({ source: chunk.source, text: chunk.text }));
}
