// The room on the disk that holds the desktop app's data (its saved calls), as the shell reads it,
// and the shell's reserve there, which it gives up when asked so that calls can still be deleted on
// a full disk. A browser has neither: both answer null there.

import { hasShell, invokeShell } from './shell';

export interface DataRoom {
  /** Bytes free on the data folder's volume, and its size. */
  free: number;
  size: number;
  /** The reserve file's size now. */
  reserve: number;
  /** What giving up the reserve freed just now. */
  released: number;
}

const isBytes = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value) && value >= 0;

function asDataRoom(reply: unknown): DataRoom | null {
  if (typeof reply !== 'object' || reply === null) return null;
  const room = reply as Partial<DataRoom>;
  return isBytes(room.free) && isBytes(room.size) && isBytes(room.reserve) && isBytes(room.released)
    ? { free: room.free, size: room.size, reserve: room.reserve, released: room.released }
    : null;
}

async function ask(command: 'data_room' | 'data_room_release'): Promise<DataRoom | null> {
  if (!hasShell()) return null;
  try {
    return asDataRoom(await invokeShell(command, {}));
  } catch (error) {
    console.warn(`The shell did not answer ${command}:`, error);
    return null;
  }
}

/** The room now; the shell makes its reserve first when it is missing and the disk roomy. */
export function dataRoom(): Promise<DataRoom | null> {
  return ask('data_room');
}

/** Gives up the reserve (once; later calls free nothing) and answers the room after. */
export function releaseDataRoom(): Promise<DataRoom | null> {
  return ask('data_room_release');
}
