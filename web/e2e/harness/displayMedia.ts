// An init script that stands in for the screen-share picker, so the "Them" channel can carry its own voice.
//
//   await context.addInitScript(await displayMediaScript({ kind: 'speech', wav: themWav }));
//   await context.addInitScript(await displayMediaScript({ kind: 'declined' }));
//   await context.addInitScript(await displayMediaScript({ kind: 'text', lines: ['Q3 pricing', 'Enterprise: $40'] }));
//
// Chromium's own fake share plays the microphone's file; this one builds the share from a second file:
// the decoded speech through a MediaStreamAudioDestinationNode plus a canvas video track. The speech
// starts when the page asks for the share. In the page, `window.__quilloryShare` holds `requests`
// (the options of each getDisplayMedia call) and `started` (whether the speech began). A 'text' share has
// no audio; its video shows the given lines in black on white, large enough to be read by OCR.

import { readFile } from 'node:fs/promises';

export type ShareBehaviour =
  | { kind: 'speech'; wav: string }
  | { kind: 'declined' }
  | { kind: 'no-audio' }
  | { kind: 'unsupported' }
  | { kind: 'text'; lines: string[] };

const PAGE_SCRIPT = new URL('./share-init.js', import.meta.url);

export async function displayMediaScript(behaviour: ShareBehaviour): Promise<string> {
  const wavBase64 = behaviour.kind === 'speech' ? (await readFile(behaviour.wav)).toString('base64') : '';
  const lines = behaviour.kind === 'text' ? behaviour.lines : [];
  const settings = JSON.stringify({ kind: behaviour.kind, wavBase64, lines });
  const script = await readFile(PAGE_SCRIPT, 'utf8');
  return `window.__quilloryShareSettings = ${settings};\n${script}`;
}
