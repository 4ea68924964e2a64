// The practice call on the real meeting controller with fake services and fake timers: the script's
// lines at their times, the closing coach, stopping at End, and what it leaves of the user's work.
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshRecords, settleRecords } from '../../testing/records';
import { addDoc, knowledgeStoreOf, listDocs } from '../retrieval/knowledgeStore';
import type { CaptureResult } from '../capture/types';
import { deferred, fakeServices, fakeStream } from '../../testing/fakeMeetingServices';
import { DEMO_DOC, DEMO_SCRIPT } from './practiceScript';
import { usePracticeCall } from './usePracticeCall';
import { useMeetingController } from './useMeetingController';
import { KNOWLEDGE_KEY } from '../lib/storageKeys';

const LANDINGS_MS = [800, 3_400, 6_600, 9_200, 12_600, 15_200, 17_600, 20_400, 22_800];
const PLAYING = 'Demo call — playing…';
const DONE = 'Demo done — try Ctrl+Enter (answer) or End & Summarize.';

function setup({ apiKey = ' gsk_test ', focused = true, storedDocs = null as string | null } = {}) {
  const services = fakeServices();
  services.focus.value = focused;
  const records = freshRecords();
  const storage = knowledgeStoreOf(records, storedDocs);
  const statuses: string[] = [];
  const setStatus = (status: string) => statuses.push(status);
  const runCoach = vi.fn(async () => undefined);
  const setDocs = vi.fn();
  const hook = renderHook(() => {
    const meeting = useMeetingController({
      services,
      apiKey,
      profileId: 'sales',
      glossary: '',
      llmProviderId: 'groq',
      sttProviderId: 'groq',
      setStatus,
      openSettings: () => undefined,
    });
    const practice = usePracticeCall({ meeting, services, knowledge: storage, setDocs, setStatus, runCoach });
    return { meeting, practice };
  });
  const meeting = () => hook.result.current.meeting;
  const texts = () => meeting().state.entries.map((entry) => entry.text);
  const play = () => act(() => hook.result.current.practice.playDemo());
  return { services, storage, records, statuses, status: () => statuses.at(-1), runCoach, setDocs, hook, meeting, texts, play };
}

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

beforeEach(() => {
  // The IndexedDB engine answers on real immediates.
  vi.useFakeTimers({ now: 1_700_000_000_000, toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('playing the practice call', () => {
  it('lands each line in script order at its time, with its arrival time as t', async () => {
    const t = setup();
    t.play();
    const start = Date.now();
    for (const [index, landing] of LANDINGS_MS.entries()) {
      await advance(landing - (Date.now() - start) - 1);
      expect(t.texts()).toHaveLength(index);
      await advance(1);
      expect(t.texts()).toHaveLength(index + 1);
    }
    expect(t.meeting().state.entries.map(({ speaker, text }) => ({ speaker, text }))).toEqual(
      DEMO_SCRIPT.map(({ speaker, text }) => ({ speaker, text })),
    );
    expect(t.meeting().state.entries.map((entry) => entry.t - start)).toEqual(LANDINGS_MS);
  });

  it('records on both channels without any capture, clears the overlay and shows it when unfocused', async () => {
    const t = setup({ focused: false });
    act(() => {
      const { call } = t.meeting();
      call.perform({ type: 'warnThem', text: "Couldn't capture the other participants' audio on this device.", call: call.current() });
    });
    t.play();
    expect(t.meeting().call.get().recording).toBe(true);
    const meeting = t.meeting().state;
    expect(meeting.recording).toBe(true);
    expect(meeting.channels).toEqual({ you: true, them: true });
    expect(meeting.themWarning).toBeNull();
    expect(t.services.emitEvent).toHaveBeenCalledWith('hud:clear', null);
    expect(t.services.showOverlay).toHaveBeenLastCalledWith(true);
    expect(t.status()).toBe(PLAYING);
    expect(t.services.openMicrophone).not.toHaveBeenCalled();
    expect(t.services.captureOtherParty).not.toHaveBeenCalled();
    expect(t.services.segmenters).toEqual([]);
    expect(t.services.pings).toEqual([]);
    expect(meeting.debugLines).toEqual([]);
  });

  it('resets the call on show as a start does', async () => {
    const t = setup();
    act(() => {
      const { call } = t.meeting();
      const shown = call.current();
      call.perform({ type: 'showSummary', summary: 'Old summary', call: shown });
      call.perform({ type: 'showReply', kind: 'coach', text: 'Old coach', call: shown });
      call.perform({ type: 'showReply', kind: 'answer', text: 'Old answer', sources: ['Pricing'], call: shown });
      call.perform({ type: 'coachMarked', count: 5 });
    });
    t.play();
    const meeting = t.meeting().state;
    expect([meeting.summaryText, meeting.coachText, meeting.answerSources, meeting.autoCoachMark]).toEqual(['', '', [], 0]);
    expect(meeting.callId).toBe(String(meeting.startTime));
  });

  it('after the last line says it is done and runs the closing coach once, even while a task runs', async () => {
    const t = setup();
    t.play();
    act(() => t.meeting().call.perform({ type: 'taskStarted', task: 'answer' }));
    await advance(22_799);
    expect(t.runCoach).not.toHaveBeenCalled();
    await advance(1);
    expect(t.status()).toBe(DONE);
    expect(t.runCoach).toHaveBeenCalledTimes(1);
    expect(t.meeting().state.autoCoachMark).toBe(0);
    await advance(60_000);
    expect(t.runCoach).toHaveBeenCalledTimes(1);
    expect(t.meeting().state.recording).toBe(true);
  });

  it('with no key ends the script with the done status and no closing coach', async () => {
    const t = setup({ apiKey: '   ' });
    t.play();
    await advance(22_800);
    expect(t.status()).toBe(DONE);
    expect(t.runCoach).not.toHaveBeenCalled();
  });

  it('does nothing while a call already records', async () => {
    const t = setup();
    t.play();
    await advance(3_400);
    t.play();
    expect(t.texts()).toHaveLength(2);
  });
});

describe('stopping the practice call', () => {
  it('End after the fourth line summarises and saves those four; no later line reaches any call', async () => {
    const t = setup();
    t.play();
    await advance(9_200);
    let ended!: Promise<void>;
    await act(async () => {
      ended = t.meeting().endCall();
    });
    expect(t.services.summaries[0].transcript.split('\n')).toHaveLength(4);
    await act(async () => {
      t.services.summaries[0].reply.resolve('## Summary');
      await ended;
    });
    expect(t.services.saved[0].entries.map((entry) => entry.text)).toEqual(DEMO_SCRIPT.slice(0, 4).map((line) => line.text));
    expect(t.status()).toBe('Summary ready. Saved to history.');

    await advance(3_400);
    expect(t.texts()).toHaveLength(4);
    t.services.clock.value += 10_000;
    t.play();
    await advance(800);
    expect(t.texts()).toEqual([DEMO_SCRIPT[0].text]);
    await advance(60_000);
    expect(t.texts()).toHaveLength(9);
    expect(t.runCoach).toHaveBeenCalledTimes(1);
  });

  it('End with no line yet says no speech was captured, and no line or status follows', async () => {
    const t = setup();
    t.play();
    await act(async () => {
      await t.meeting().endCall();
    });
    expect(t.status()).toBe('Call ended (no speech captured).');
    await advance(30_000);
    expect(t.texts()).toEqual([]);
    expect(t.status()).toBe('Call ended (no speech captured).');
    expect(t.runCoach).not.toHaveBeenCalled();
  });

  it('a real call started right after End gets none of the remaining lines', async () => {
    const t = setup();
    t.play();
    await advance(3_400);
    await act(async () => {
      void t.meeting().endCall();
    });
    await act(async () => {
      await t.meeting().startCall();
    });
    expect(t.meeting().state.recording).toBe(true);
    await advance(30_000);
    expect(t.texts()).toEqual([]);
  });

  it('takes over from a call still in its share picker, whose late capture is stopped', async () => {
    const t = setup();
    const picker = deferred<CaptureResult>();
    vi.mocked(t.services.captureOtherParty).mockReturnValue(picker.promise);
    let starting!: Promise<void>;
    await act(async () => {
      starting = t.meeting().startCall();
    });
    t.play();
    const shared = fakeStream();
    await act(async () => {
      picker.resolve({ stream: shared });
      await starting;
    });
    expect(shared.track.stopped).toBe(true);
    expect(t.services.segmenters.every((segmenter) => segmenter.stopped)).toBe(true);
    expect(t.meeting().state.channels).toEqual({ you: true, them: true });
    expect(t.status()).toBe(PLAYING);
    await advance(800);
    expect(t.texts()).toEqual([DEMO_SCRIPT[0].text]);
  });

  it('leaves no timer behind when the view goes away midway', async () => {
    const t = setup();
    t.play();
    await advance(5_000);
    t.hook.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('a summary still pending from the call before saves that call, not the practice lines', async () => {
    const t = setup();
    await act(async () => {
      await t.meeting().startCall();
    });
    const oldId = t.meeting().state.callId;
    act(() => t.meeting().appendEntry('You', 'The real call.', t.meeting().call.current()));
    let ended!: Promise<void>;
    await act(async () => {
      ended = t.meeting().endCall();
    });
    t.services.clock.value += 60_000;
    t.play();
    await advance(3_400);
    await act(async () => {
      t.services.summaries[0].reply.resolve('Real summary');
      await ended;
    });
    expect(t.services.saved).toHaveLength(1);
    expect(t.services.saved[0]).toMatchObject({ id: oldId, summary: 'Real summary' });
    expect(t.services.saved[0].entries.map((entry) => entry.text)).toEqual(['The real call.']);
    expect(t.meeting().state.summaryText).toBe('');
    expect(t.texts()).toEqual(DEMO_SCRIPT.slice(0, 2).map((line) => line.text));
  });
});

describe('the demo document', () => {
  it('is added in front of the user documents and the panel list is read again', async () => {
    const t = setup();
    await addDoc(t.storage, 'Battlecard', 'Our edge: speed.', 1);
    t.play();
    await act(() => settleRecords());
    expect(listDocs(t.storage).map((doc) => doc.name)).toEqual([DEMO_DOC.name, 'Battlecard']);
    expect(t.setDocs).toHaveBeenCalledWith(listDocs(t.storage));
  });

  it('when it cannot be stored, the demo plays without it, says why and keeps the stored value', async () => {
    const t = setup({ storedDocs: '{"damaged' });
    await t.records.write([[KNOWLEDGE_KEY, '{"damaged']]);
    t.play();
    await act(() => settleRecords());
    expect(await t.records.get(KNOWLEDGE_KEY)).toBe('{"damaged');
    expect(t.status()).toMatch(/^Demo call — playing… \(demo document not added: the stored documents could not be read/);
    expect(t.setDocs).not.toHaveBeenCalled();
    await advance(800);
    expect(t.texts()).toHaveLength(1);
  });
});
