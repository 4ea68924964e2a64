// Opening an audio input by its label: the sources the desktop shell makes on the sound server
// appear among the ordinary inputs, and only under their label (ids differ per page and run).

/** Audio exactly as the source carries it: the shell's sources are already what should be heard. */
export const RAW_AUDIO = { echoCancellation: false, noiseSuppression: false, autoGainControl: false } as const;

/** A source the shell just made shows up within about a second, later on a busy machine. */
const LOOK_MS = 6_000;
const LOOK_EVERY_MS = 150;

export interface LookOptions {
  lookMs?: number;
  wait?: (ms: number) => Promise<void>;
}

export function isLabelledInput(device: MediaDeviceInfo, label: string): boolean {
  return device.kind === 'audioinput' && device.label === label;
}

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * The first audio input labelled `label`, opened raw; null when none is listed and opens in time.
 * Labels are listed only after the microphone grant; a device listed twice (once per sound-server
 * plugin) is opened once. A device that just appeared may refuse to open for a moment: it is
 * tried again until the time is up.
 */
export async function openLabelledInput(
  devices: MediaDevices,
  label: string,
  { lookMs = LOOK_MS, wait = pause }: LookOptions = {},
): Promise<MediaStream | null> {
  for (let waited = 0; ; waited += LOOK_EVERY_MS) {
    const listed = await devices.enumerateDevices().catch(() => [] as MediaDeviceInfo[]);
    const found = listed.find((device) => isLabelledInput(device, label));
    const opened = found
      ? await devices
          .getUserMedia({ audio: { deviceId: { exact: found.deviceId }, ...RAW_AUDIO } })
          .catch(() => null)
      : null;
    if (opened || waited >= lookMs) return opened;
    await wait(LOOK_EVERY_MS);
  }
}
