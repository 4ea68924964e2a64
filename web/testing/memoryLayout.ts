// How the memory search's group rows lie on disk, for tests that check a closed group reads as one
// row per term whatever merges, cleanings and pages wrote into it.
//
//   expect(await scatteredTerms(records)).toEqual([]);   // no closed group holds a term in two rows
//   expect(await repeatedEntries(records)).toEqual([]);  // no call's save is in a group's rows twice

import type { RecordStore } from '../src/lib/recordStore';
import { MEMORY_STORES } from '../src/lib/recordStore';
import { OPEN_GROUP_KEY } from '../src/history/memoryBounds';
import { asGroupRow, asOpenGroup } from '../src/history/memoryRows';

/** "term group" for every term a closed group (not the open one) holds in more than one row, sorted. */
export async function scatteredTerms(records: RecordStore): Promise<string[]> {
  const [keys, open] = await records.transact(MEMORY_STORES, 'readonly', (tx) => Promise.all([tx.getAllKeys('memoryGroups'), tx.get('memoryTotals', OPEN_GROUP_KEY)]));
  const openGroup = asOpenGroup(open)?.group;
  const rows = new Map<string, number>();
  for (const key of keys) {
    const [term, group] = key as [string, number];
    if (group !== openGroup) rows.set(`${term} ${group}`, (rows.get(`${term} ${group}`) ?? 0) + 1);
  }
  return [...rows].filter(([, count]) => count > 1).map(([name]) => name).sort();
}

/** "term group id version" for every save of a call a group's rows of a term hold more than once, sorted. */
export async function repeatedEntries(records: RecordStore): Promise<string[]> {
  const [keys, values] = await records.transact(MEMORY_STORES, 'readonly', (tx) => Promise.all([tx.getAllKeys('memoryGroups'), tx.getAll('memoryGroups')]));
  const seen = new Set<string>();
  const repeated = new Set<string>();
  keys.forEach((key, i) => {
    const [term, group] = key as [string, number];
    const row = asGroupRow(values[i]);
    row?.ids.forEach((id, at) => {
      const name = `${term} ${group} ${id} ${row.versions[at]}`;
      if (seen.has(name)) repeated.add(name);
      seen.add(name);
    });
  });
  return [...repeated].sort();
}
