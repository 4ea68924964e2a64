// The live meeting controller with fake captures and providers: starting, the segment road,
// ending with the summary and the save, and results that arrive for a call that is gone.
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { STATUS_NOT_SAVED_FULL, STATUS_SAVED_NOW } from './callSave';
import { deferred, fakeServices, fakeStream, type FakeServices } from '../../testing/fakeMeetingServices';
import { useMeetingController, type MeetingControllerArgs } from './useMeetingController';
import { THEM_WARNING_CANCELLED, THEM_WARNING_RESHARE_FAILED, THEM_WARNING_UNAVAILABLE } from './themWarning';
import { callStoreOf, listSessions, loadSession, saveSession } from '../history/callStore';
import { CALL_KEY_PREFIX } from '../lib/storageKeys';
import { freshRecords } from '../../testing/records';
import { keptFailedStatus, keptKey } from './keptCall';
import type { KeepHandlers } from '../capture/types';

interface Props {
  apiKey: string;
  llmProviderId: string;
  sttProviderId: string;
  glossary: string;
  profileId: string;
}

function setup(services: FakeServices = fakeServices(), props: Partial<Props> = {}) {
  const statuses: string[] = [];
  const openSettings = vi.fn();
  const initialProps: Props = {
    apiKey: ' gsk_test ',
    llmProviderId: 'groq',
    sttProviderId: 'groq',
    glossary: '',
    profileId: 'sales',
    ...props,
  };
  const hook = renderHook(
    (current: Props) =>
      useMeetingController({
        ...current,
        services,
        setStatus: (status) => statuses.push(status),
        openSettings,
      } satisfies MeetingControllerArgs),
    { initialProps },
  );
  const status = () => statuses.at(-1);
  return { services, hook, statuses, status, openSettings, current: () => hook.result.current };
}

async function flush() {
  await act(async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  });
}

async function startCall(t: ReturnType<typeof setup>) {
  await act(async () => {
    await t.current().startCall();
  });
}

async function say(t: ReturnType<typeof setup>, segmenterIndex: number, text: string) {
  t.services.segmenters[segmenterIndex].deliver();
  const request = t.services.transcriptions.at(-1)!;
  await act(async () => {
    request.reply.resolve(text);
    await request.reply.promise;
  });
}

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('starting a call', () => {
  it('opens both channels, clears the overlay and records "You + Them"', async () => {
    const t = setup();
    await startCall(t);
    const c = t.current();
    expect(c.state.recording).toBe(true);
    expect(c.state.channels).toEqual({ you: true, them: true });
    expect(t.status()).toBe('Recording — You + Them');
    expect(c.state.debugLines.map((line) => line.slice(line.indexOf('  ') + 2))).toEqual([
      '▶ Them (system audio) channel started',
      '▶ You (mic) channel started',
    ]);
    expect(t.services.emitEvent).toHaveBeenCalledWith('hud:clear', null);
    expect(t.services.showOverlay).toHaveBeenLastCalledWith(false);
    expect(t.services.pings).toEqual([]);
    expect(c.state.callId).toBe(String(t.services.clock.value));
  });

  it('without a key while Groq is chosen only opens the settings', async () => {
    for (const providers of [
      { llmProviderId: 'groq', sttProviderId: 'local' },
      { llmProviderId: 'proxy', sttProviderId: 'groq' },
    ]) {
      const t = setup(fakeServices(), { apiKey: '   ', ...providers });
      await startCall(t);
      expect(t.openSettings).toHaveBeenCalledTimes(1);
      expect(t.services.openMicrophone).not.toHaveBeenCalled();
      expect(t.current().state.recording).toBe(false);
    }
  });

  it('without a key and without Groq starts, obtaining the hosted token first when hosted', async () => {
    const services = fakeServices();
    services.hostedFlag.value = true;
    const session = deferred<string>();
    services.ensureSession = vi.fn(() => session.promise);
    const t = setup(services, { apiKey: '', llmProviderId: 'proxy', sttProviderId: 'local' });
    let started!: Promise<void>;
    act(() => {
      started = t.current().startCall();
    });
    expect(services.openMicrophone).not.toHaveBeenCalled();
    await act(async () => {
      session.reject(new Error('offline'));
      await started;
    });
    expect(t.openSettings).not.toHaveBeenCalled();
    expect(t.current().state.recording).toBe(true);

    const local = setup(fakeServices(), { apiKey: '', llmProviderId: 'ollama', sttProviderId: 'local' });
    await startCall(local);
    expect(local.current().state.recording).toBe(true);
    expect(local.services.ensureSession).not.toHaveBeenCalled();
  });

  it('a refused microphone with a shared tab records Them alone and keeps the microphone text', async () => {
    const services = fakeServices({ openMicrophone: vi.fn(async () => Promise.reject(new Error('Permission denied'))) });
    const t = setup(services);
    await startCall(t);
    expect(t.current().state.recording).toBe(true);
    expect(t.current().state.channels).toEqual({ you: false, them: true });
    expect(t.status()).toBe('Could not start microphone: Permission denied');
  });

  it('a missing microphone is told in plain words before the platform\'s text', async () => {
    const missing = new DOMException('Invalid constraint', 'OverconstrainedError');
    const t = setup(fakeServices({ openMicrophone: vi.fn(async () => Promise.reject(missing)) }));
    await startCall(t);
    expect(t.status()).toBe('Could not start microphone: no microphone was found (Invalid constraint)');
  });

  it('a cancelled share records You alone, shows the banner and sends the usage request', async () => {
    const services = fakeServices({ captureOtherParty: vi.fn(async () => ({ stream: null, reason: 'cancelled' as const })) });
    const t = setup(services);
    await startCall(t);
    expect(t.current().state.recording).toBe(true);
    expect(t.status()).toBe('Recording — You only');
    expect(t.current().state.themWarning).toBe(THEM_WARNING_CANCELLED);
    expect(t.current().state.debugLines[0]).toContain('⚠ Them channel off (cancelled)');
    expect(services.pings).toEqual(['https://hosted.test/track?e=them_no_audio&v=cancelled']);
  });

  it('neither channel: no call, the previous transcript is gone, the usage request still goes', async () => {
    const t = setup();
    await startCall(t);
    await say(t, 0, 'from the last call');
    await act(async () => {
      void t.current().endCall();
    });
    t.services.openMicrophone = vi.fn(async () => Promise.reject(new Error('No device')));
    t.services.captureOtherParty = vi.fn(async () => ({ stream: null, reason: 'cancelled' as const }));
    await startCall(t);
    expect(t.current().state.recording).toBe(false);
    expect(t.current().state.entries).toEqual([]);
    expect(t.current().state.themWarning).toBe(THEM_WARNING_CANCELLED);
    expect(t.status()).toBe('Could not start microphone: No device');
    expect(t.services.pings.at(-1)).toContain('v=cancelled');
  });

  it('shows the overlay at the start when the main window lacks the focus', async () => {
    const services = fakeServices();
    services.focus.value = false;
    const t = setup(services);
    await startCall(t);
    expect(services.showOverlay).toHaveBeenLastCalledWith(true);
  });

  it('a second Start while the first is pending is ignored, so one microphone records', async () => {
    const picker = deferred<{ stream: MediaStream | null }>();
    const services = fakeServices({ captureOtherParty: vi.fn(() => picker.promise) });
    const t = setup(services);
    let first!: Promise<void>;
    await act(async () => {
      first = t.current().startCall();
      await Promise.resolve();
    });
    await act(async () => {
      await t.current().startCall();
    });
    await act(async () => {
      picker.resolve({ stream: fakeStream() });
      await first;
    });
    expect(services.openMicrophone).toHaveBeenCalledTimes(1);
    expect(services.segmenters.filter((s) => s.options.onLevel)).toHaveLength(1);
    await act(async () => {
      await t.current().endCall();
    });
    expect(services.segmenters.every((s) => s.stopped)).toBe(true);
  });

  it('a start overtaken by another call stops the captures it opens', async () => {
    const picker = deferred<{ stream: MediaStream | null }>();
    const services = fakeServices({ captureOtherParty: vi.fn(() => picker.promise) });
    const t = setup(services);
    let pending!: Promise<void>;
    await act(async () => {
      pending = t.current().startCall();
      await Promise.resolve();
    });
    await act(async () => {
      t.current().call.perform({ type: 'clear' });
    });
    const share = fakeStream();
    await act(async () => {
      picker.resolve({ stream: share });
      await pending;
    });
    expect(share.track.stopped).toBe(true);
    expect(services.segmenters[0].stopped).toBe(true);
    expect(services.segmenters).toHaveLength(1);
    expect(t.current().state.recording).toBe(false);
  });
});

describe('the segment road', () => {
  it('sends each segment with the trimmed key and the vocabulary prompt, and appends its text', async () => {
    const t = setup(fakeServices(), { glossary: ' Quillory ' });
    await startCall(t);
    t.services.segmenters[0].deliver();
    expect(t.services.transcriptions[0].key).toBe('gsk_test');
    expect(t.services.transcriptions[0].prompt).toBe('Quillory');
    await act(async () => {
      t.services.transcriptions[0].reply.resolve('Hello from me');
    });
    await say(t, 1, 'Hello from them');
    expect(t.services.transcriptions[1].prompt).toBe('Quillory. You: Hello from me');
    expect(t.current().state.entries.map((e) => [e.speaker, e.text])).toEqual([
      ['You', 'Hello from me'],
      ['Them', 'Hello from them'],
    ]);
    expect(t.current().state.debugLines[0]).toContain('✓ Them: "Hello from them"');
  });

  it('an empty text adds nothing; a failure shows the bare message and the call goes on', async () => {
    const t = setup();
    await startCall(t);
    const linesBefore = t.current().state.debugLines.length;
    await say(t, 0, '');
    expect(t.current().state.entries).toEqual([]);
    expect(t.current().state.debugLines).toHaveLength(linesBefore);

    t.services.segmenters[1].deliver();
    await act(async () => {
      t.services.transcriptions[1].reply.reject(new Error('Transcription failed (401): Invalid API Key'));
      await t.services.transcriptions[1].reply.promise.catch(() => undefined);
    });
    expect(t.status()).toBe('Transcription failed (401): Invalid API Key');
    expect(t.current().state.debugLines[0]).toContain('✗ Them ERROR: Transcription failed (401): Invalid API Key');
    expect(t.current().state.recording).toBe(true);
  });

  it('a capture error names the channel in the status line', async () => {
    const t = setup();
    await startCall(t);
    act(() => t.services.segmenters[0].options.onError?.(new Error('device lost')));
    expect(t.status()).toBe('You capture error: device lost');
  });

  it('only the You channel drives the level meter', async () => {
    const t = setup();
    await startCall(t);
    expect(t.services.segmenters[1].options.onLevel).toBeUndefined();
    act(() => t.services.segmenters[0].options.onLevel?.(0.4321));
    expect(t.current().micLevel).toBe(0.43);
  });
});

describe('results that arrive for a call that is gone', () => {
  it('a transcription pending at End joins that call, but not a call started afterwards', async () => {
    const t = setup();
    await startCall(t);
    await say(t, 0, 'first words');
    t.services.segmenters[0].deliver('late');
    t.services.segmenters[1].deliver('later');
    const [late, later] = t.services.transcriptions.slice(-2);
    await act(async () => {
      void t.current().endCall();
    });
    await act(async () => {
      late.reply.resolve('arrived after End');
    });
    expect(t.current().state.entries.map((e) => e.text)).toEqual(['first words', 'arrived after End']);

    await startCall(t);
    await act(async () => {
      later.reply.resolve('belongs to the old call');
    });
    expect(t.current().state.entries).toEqual([]);
  });

  it("the recorder's tail delivered after a new call started is not transcribed", async () => {
    const t = setup();
    await startCall(t);
    const oldYou = t.services.segmenters[0];
    await act(async () => {
      await t.current().endCall();
    });
    await startCall(t);
    const requests = t.services.transcriptions.length;
    oldYou.deliver('tail');
    expect(t.services.transcriptions).toHaveLength(requests);
  });

  it('a re-share that completes after End is stopped and opens nothing', async () => {
    const picker = deferred<{ stream: MediaStream | null }>();
    const services = fakeServices();
    const t = setup(services);
    await startCall(t);
    services.captureOtherParty = vi.fn(() => picker.promise);
    let reshare!: Promise<void>;
    act(() => {
      reshare = t.current().shareThemAudio();
    });
    await act(async () => {
      await t.current().endCall();
    });
    const share = fakeStream();
    await act(async () => {
      picker.resolve({ stream: share });
      await reshare;
    });
    expect(share.track.stopped).toBe(true);
    expect(services.segmenters).toHaveLength(2);
    expect(t.current().state.channels).toEqual({ you: false, them: false });
  });
});

describe('re-sharing the other participants audio', () => {
  it('a share with audio replaces the Them segmenter and clears the banner', async () => {
    const services = fakeServices({ captureOtherParty: vi.fn(async () => ({ stream: null, reason: 'no-audio-track' as const })) });
    const t = setup(services);
    await startCall(t);
    services.captureOtherParty = vi.fn(async () => ({ stream: fakeStream() }));
    await act(async () => {
      await t.current().shareThemAudio();
    });
    expect(t.current().state.themWarning).toBeNull();
    expect(t.current().state.channels).toEqual({ you: true, them: true });
    expect(t.status()).toBe('Recording — You + Them');
    expect(t.current().state.debugLines[0]).toContain('▶ Them channel re-shared with audio');

    const first = services.segmenters[1];
    await act(async () => {
      await t.current().shareThemAudio();
    });
    expect(first.stopped).toBe(true);
  });

  it('a share without audio shows the re-share text and leaves the status', async () => {
    const services = fakeServices({ captureOtherParty: vi.fn(async () => ({ stream: null, reason: 'cancelled' as const })) });
    const t = setup(services);
    await startCall(t);
    const pings = services.pings.length;
    await act(async () => {
      await t.current().shareThemAudio();
    });
    expect(t.current().state.themWarning).toBe(THEM_WARNING_RESHARE_FAILED);
    expect(t.status()).toBe('Re-opening the share picker…');
    expect(services.pings).toHaveLength(pings);
  });

  it('with the microphone off a successful re-share does not claim that You records', async () => {
    const services = fakeServices({
      openMicrophone: vi.fn(async () => Promise.reject(new Error('denied'))),
    });
    const t = setup(services);
    await startCall(t);
    await act(async () => {
      await t.current().shareThemAudio();
    });
    expect(t.status()).toBe('Recording — Them only');
  });
});

describe('keeping "Them" on the system-audio source', () => {
  function keptCall() {
    const kept: { handlers?: KeepHandlers; stop: ReturnType<typeof vi.fn<() => void>> } = { stop: vi.fn<() => void>() };
    const services = fakeServices({
      captureOtherParty: vi.fn(async () => ({
        stream: fakeStream(),
        keep: (handlers: KeepHandlers) => {
          kept.handlers = handlers;
          return { stop: kept.stop };
        },
      })),
    });
    return { services, kept };
  }

  it('stops recording the old stream at once and records the reopened one', async () => {
    const { services, kept } = keptCall();
    const t = setup(services);
    await startCall(t);
    const them = services.segmenters[1];
    act(() => kept.handlers!.onLeft());
    expect(them.stopped).toBe(true);
    const reopened = fakeStream();
    act(() => kept.handlers!.onReopened(reopened));
    expect(services.segmenters).toHaveLength(3);
    expect(services.segmenters[2].stream).toBe(reopened);
    expect(t.current().state.channels).toEqual({ you: true, them: true });
    await say(t, 2, 'the other side');
    expect(t.current().state.entries.map((entry) => [entry.speaker, entry.text])).toEqual([['Them', 'the other side']]);
  });

  it('a source that cannot be reopened turns "Them" off with the unsupported text', async () => {
    const { services, kept } = keptCall();
    const t = setup(services);
    await startCall(t);
    act(() => kept.handlers!.onLeft());
    act(() => kept.handlers!.onLost());
    expect(t.current().state.themWarning).toBe(THEM_WARNING_UNAVAILABLE);
    expect(t.current().state.channels).toEqual({ you: true, them: false });
    expect(t.status()).toBe('Recording — You only');
    expect(services.segmenters.filter((segmenter) => !segmenter.stopped)).toEqual([services.segmenters[0]]);
  });

  it('ends the watch with the call', async () => {
    const { services, kept } = keptCall();
    const t = setup(services);
    await startCall(t);
    await act(async () => {
      await t.current().endCall();
    });
    expect(kept.stop).toHaveBeenCalled();
  });
});

describe('keeping "You" on the microphone', () => {
  function watchedCall() {
    const watch: { onUnsure?: (reason: string) => void; stop: ReturnType<typeof vi.fn<() => void>> } = {
      stop: vi.fn<() => void>(),
    };
    const services = fakeServices({
      watchMicrophone: vi.fn((_stream: MediaStream, onUnsure: (reason: string) => void) => {
        watch.onUnsure = onUnsure;
        return { stop: watch.stop };
      }),
    });
    return { services, watch };
  }

  it('a microphone that may be another input stops "You" and says why, and Them records on', async () => {
    const { services, watch } = watchedCall();
    const t = setup(services);
    await startCall(t);
    expect(services.watchMicrophone).toHaveBeenCalledWith(services.segmenters[0].stream, expect.any(Function));
    act(() => watch.onUnsure!('the microphone stopped'));
    expect(services.segmenters.map((segmenter) => segmenter.stopped)).toEqual([true, false]);
    expect(t.current().state.channels).toEqual({ you: false, them: true });
    expect(t.status()).toBe('You capture error: the microphone stopped');
    await say(t, 1, 'the other side');
    expect(t.current().state.entries.map((entry) => [entry.speaker, entry.text])).toEqual([['Them', 'the other side']]);
  });

  it('a microphone given up while the other party is being opened starts the call with Them only', async () => {
    const { services, watch } = watchedCall();
    const opening = deferred<{ stream: MediaStream }>();
    services.captureOtherParty = vi.fn(() => opening.promise);
    const t = setup(services);
    let started!: Promise<void>;
    act(() => {
      started = t.current().startCall();
    });
    await act(async () => {
      await vi.waitFor(() => expect(watch.onUnsure).toBeDefined());
      watch.onUnsure!('the microphone stopped');
      opening.resolve({ stream: fakeStream() });
      await started;
    });
    expect(t.current().state.recording).toBe(true);
    expect(t.current().state.channels).toEqual({ you: false, them: true });
    expect(t.status()).toBe('You capture error: the microphone stopped');
  });

  it('ends the watch with the call', async () => {
    const { services, watch } = watchedCall();
    const t = setup(services);
    await startCall(t);
    await act(async () => {
      await t.current().endCall();
    });
    expect(watch.stop).toHaveBeenCalled();
  });
});

describe('ending a call', () => {
  it('stops the captures, summarises the whole transcript with the profile and saves the call', async () => {
    const t = setup(fakeServices(), { profileId: 'board' });
    await startCall(t);
    await say(t, 0, 'Let us begin.');
    await say(t, 1, 'Agreed.');
    let ended!: Promise<void>;
    await act(async () => {
      ended = t.current().endCall();
    });
    expect(t.services.segmenters.every((s) => s.stopped)).toBe(true);
    expect(t.current().state.recording).toBe(false);
    expect(t.services.showOverlay).toHaveBeenLastCalledWith(false);
    expect(t.current().state.busy).toBe('summary');
    expect(t.status()).toBe('Generating summary…');
    const request = t.services.summaries[0];
    expect(request).toMatchObject({ transcript: 'You: Let us begin.\nThem: Agreed.', key: 'gsk_test', profileId: 'board' });
    await act(async () => {
      request.reply.resolve('## Summary\nDone.');
      await ended;
    });
    expect(t.current().state.summaryText).toBe('## Summary\nDone.');
    expect(t.current().state.busy).toBe('none');
    expect(t.status()).toBe('Summary ready. Saved to history.');
    expect(t.services.saved[0]).toMatchObject({
      id: t.current().state.callId,
      profileId: 'board',
      summary: '## Summary\nDone.',
      followUp: '',
    });
    expect(t.services.saved[0].entries).toHaveLength(2);
    expect(t.current().state.savedCalls.map((row) => row.id)).toEqual([t.current().state.callId]);
  });

  it('gets the next call\'s capture ready before the first call and again once a call ends', async () => {
    const t = setup();
    expect(t.services.prepareCapture).toHaveBeenCalledTimes(1);
    await startCall(t);
    expect(t.services.prepareCapture).toHaveBeenCalledTimes(1);
    await act(async () => {
      void t.current().endCall();
    });
    expect(t.services.prepareCapture).toHaveBeenCalledTimes(2);
  });

  it('with no speech says so, saves nothing and leaves busy alone', async () => {
    const t = setup();
    await startCall(t);
    act(() => t.current().call.perform({ type: 'taskStarted', task: 'answer' }));
    await act(async () => {
      await t.current().endCall();
    });
    expect(t.status()).toBe('Call ended (no speech captured).');
    expect(t.services.summaries).toEqual([]);
    expect(t.current().state.busy).toBe('answer');
  });

  it('a failed summary still saves the call, with an empty summary, and shows the error', async () => {
    const t = setup();
    await startCall(t);
    await say(t, 0, 'Important words.');
    let ended!: Promise<void>;
    await act(async () => {
      ended = t.current().endCall();
    });
    await act(async () => {
      t.services.summaries[0].reply.reject(new Error('Chat failed (500): upstream'));
      await ended;
    });
    expect(t.status()).toBe('Chat failed (500): upstream');
    expect(t.services.saved).toHaveLength(1);
    expect(t.services.saved[0]).toMatchObject({ summary: '', followUp: '' });
    expect(t.services.saved[0].entries.map((e) => e.text)).toEqual(['Important words.']);
    expect(t.current().state.summaryText).toBe('');
    expect(t.current().state.entries).toHaveLength(1);
    expect(t.current().state.busy).toBe('none');
  });

  it('when both the summary and the save fail, the status line says that the call is not saved', async () => {
    const services = fakeServices({
      saveSession: vi.fn(async () => {
        throw new Error('The disk is not answering.');
      }),
    });
    const t = setup(services);
    await startCall(t);
    await say(t, 0, 'Words.');
    let ended!: Promise<void>;
    await act(async () => {
      ended = t.current().endCall();
    });
    await act(async () => {
      services.summaries[0].reply.reject(new Error('Chat failed (429): slow down'));
      await ended;
    });
    expect(t.status()).toBe('Chat failed (429): slow down — The call is not saved: The disk is not answering.');
    expect(t.current().state.entries).toHaveLength(1);
  });

  it('a refused save keeps the summary on screen, says why in plain words, and a later save says it landed', async () => {
    const quota = Object.assign(new Error('The quota has been exceeded.'), { name: 'QuotaExceededError' });
    let refuse = true;
    const services = fakeServices();
    const accept = services.saveSession;
    services.saveSession = vi.fn(async (session) => {
      if (refuse) throw quota;
      return accept(session);
    });
    const t = setup(services);
    await startCall(t);
    await say(t, 0, 'Words.');
    let ended!: Promise<void>;
    await act(async () => {
      ended = t.current().endCall();
    });
    await act(async () => {
      services.summaries[0].reply.resolve('A summary');
      await ended;
    });
    expect(t.current().state.summaryText).toBe('A summary');
    expect(t.status()).toBe(STATUS_NOT_SAVED_FULL);
    expect(t.current().state.unsaved).toBe(true);
    expect(services.saved).toHaveLength(0);

    refuse = false;
    await act(() => t.current().saveAgain());
    expect(t.status()).toBe(STATUS_SAVED_NOW);
    expect(t.current().state.unsaved).toBe(false);
    expect(services.saved[0]).toMatchObject({ summary: 'A summary', entries: [expect.objectContaining({ text: 'Words.' })] });
  });

  it('a summary that arrives after a new call started saves the old call, not the new one', async () => {
    const t = setup(fakeServices(), { profileId: 'sales' });
    await startCall(t);
    const oldId = t.current().state.callId;
    const oldStart = t.current().state.startTime;
    await say(t, 0, 'Old call words.');
    let ended!: Promise<void>;
    await act(async () => {
      ended = t.current().endCall();
    });
    t.services.clock.value += 60_000;
    t.hook.rerender({ apiKey: 'gsk_test', llmProviderId: 'groq', sttProviderId: 'groq', glossary: '', profileId: 'study' });
    await startCall(t);
    await say(t, 2, 'New call words.');
    await act(async () => {
      t.services.summaries[0].reply.resolve('Old summary');
      await ended;
    });
    expect(t.services.saved[0]).toMatchObject({ id: oldId, startedAt: oldStart, profileId: 'sales', summary: 'Old summary' });
    expect(t.services.saved[0].entries.map((e) => e.text)).toEqual(['Old call words.']);
    expect(t.current().state.summaryText).toBe('');
    expect(t.current().state.entries.map((e) => e.text)).toEqual(['New call words.']);
    expect(t.status()).not.toBe('Summary ready. Saved to history.');
  });

  it('during a call, losing the focus shows the overlay; after End it stays hidden', async () => {
    const t = setup();
    await flush();
    await startCall(t);
    act(() => t.services.focusHandler?.(false));
    expect(t.services.showOverlay).toHaveBeenLastCalledWith(true);
    act(() => t.services.focusHandler?.(true));
    expect(t.services.showOverlay).toHaveBeenLastCalledWith(false);
    await act(async () => {
      await t.current().endCall();
    });
    act(() => t.services.focusHandler?.(false));
    expect(t.services.showOverlay).toHaveBeenLastCalledWith(false);
  });
});

describe('closing the window', () => {
  async function closeWindow(t: ReturnType<typeof setup>) {
    await flush();
    const save = t.services.closeHandler;
    expect(save).not.toBeNull();
    await act(async () => {
      await save!();
    });
  }

  it('holds the close only while a call is unsaved', async () => {
    const t = setup();
    await flush();
    expect(t.services.closeHandler).toBeNull();
    await startCall(t);
    await flush();
    expect(t.services.closeHandler).not.toBeNull();
    await act(async () => {
      await t.current().endCall();
    });
    await flush();
    expect(t.services.closeHandler).toBeNull();
  });

  it('during a call saves its transcript with an empty summary, as a failed summary does', async () => {
    const t = setup(fakeServices(), { profileId: 'board' });
    await startCall(t);
    await say(t, 0, 'Let us begin.');
    await say(t, 1, 'Agreed.');
    await closeWindow(t);
    expect(t.services.saved).toHaveLength(1);
    expect(t.services.saved[0]).toMatchObject({ id: t.current().state.callId, profileId: 'board', summary: '', followUp: '' });
    expect(t.services.saved[0].entries.map((e) => e.text)).toEqual(['Let us begin.', 'Agreed.']);
  });

  it('while the summary is pending saves the ended call, with the entries that arrived late', async () => {
    const t = setup();
    await startCall(t);
    await say(t, 0, 'Before End.');
    t.services.segmenters[1].deliver();
    const late = t.services.transcriptions.at(-1)!;
    await act(async () => {
      void t.current().endCall();
    });
    await act(async () => {
      late.reply.resolve('After End.');
      await late.reply.promise;
    });
    await closeWindow(t);
    expect(t.services.saved).toHaveLength(1);
    expect(t.services.saved[0].summary).toBe('');
    expect(t.services.saved[0].entries.map((e) => e.text)).toEqual(['Before End.', 'After End.']);
  });
});

describe('keeping the running call', () => {
  const WAIT = { timeout: 60_000 };

  /** Fakes over a real record store and call history, as the page has them. */
  function storedCalls() {
    const records = freshRecords();
    const services = fakeServices({ records });
    const calls = callStoreOf(records, []);
    services.saveSession = vi.fn((session, alongside) => saveSession(calls, session, alongside));
    services.listSessions = () => listSessions(calls);
    return { services, records, calls };
  }

  async function keptTexts(records: ReturnType<typeof freshRecords>, id: string): Promise<string[] | null> {
    const text = await records.get(keptKey(id));
    return text === null ? null : (JSON.parse(text) as { entries: Array<{ text: string }> }).entries.map((entry) => entry.text);
  }

  async function endWithSummary(t: ReturnType<typeof setup>, summary: string) {
    let ended!: Promise<void>;
    await act(async () => {
      ended = t.current().endCall();
    });
    await act(async () => {
      t.services.summaries[0].reply.resolve(summary);
      await ended;
    });
  }

  it('writes the lines to the record store as they come, and the save at End replaces them', async () => {
    const { services, records, calls } = storedCalls();
    const t = setup(services);
    await startCall(t);
    const id = t.current().state.callId;
    await say(t, 0, 'Let us begin.');
    await say(t, 1, 'Agreed.');
    await vi.waitFor(async () => expect(await keptTexts(records, id)).toEqual(['Let us begin.', 'Agreed.']), WAIT);

    await endWithSummary(t, 'Done.');
    expect(t.status()).toBe('Summary ready. Saved to history.');
    expect(await records.get(keptKey(id))).toBeNull();
    expect(await loadSession(calls, id)).toMatchObject({ summary: 'Done.', entries: [{ text: 'Let us begin.' }, { text: 'Agreed.' }] });
  });

  it('a refused save keeps the call kept and asks before the page unloads, until a save lands', async () => {
    const { services, records } = storedCalls();
    const t = setup(services);
    await startCall(t);
    const id = t.current().state.callId;
    await say(t, 0, 'Words.');
    await vi.waitFor(async () => expect(await keptTexts(records, id)).toEqual(['Words.']), WAIT);
    records.refuseWrites(([key]) => key.startsWith(CALL_KEY_PREFIX));

    await endWithSummary(t, 'A summary');
    expect(t.status()).toBe(STATUS_NOT_SAVED_FULL);
    expect(services.askingBeforeUnload).toBe(true);
    expect(await keptTexts(records, id)).toEqual(['Words.']);

    records.acceptWrites();
    await act(() => t.current().saveAgain());
    expect(t.status()).toBe(STATUS_SAVED_NOW);
    expect(services.askingBeforeUnload).toBe(false);
    expect(await records.get(keptKey(id))).toBeNull();
  });

  it('a kept call the store refuses is said once, and the call records on', async () => {
    const { services, records } = storedCalls();
    records.refuseWrites();
    const t = setup(services);
    await startCall(t);
    await say(t, 0, 'One.');
    await vi.waitFor(() => expect(t.statuses).toContain(keptFailedStatus(new DOMException('', 'QuotaExceededError'))), WAIT);
    await say(t, 1, 'Two.');
    await say(t, 0, 'Three.');
    await new Promise((resolve) => setTimeout(resolve, 1_000));
    expect(t.statuses.filter((status) => status.startsWith('This call is not being kept'))).toHaveLength(1);
    expect(t.current().state.recording).toBe(true);
    expect(t.current().state.entries).toHaveLength(3);
    expect(services.askingBeforeUnload).toBe(true);
  });
});

describe('the call clock', () => {
  it('counts from the start, including the time in the share picker, and keeps its value after End', async () => {
    vi.useFakeTimers();
    const picker = deferred<{ stream: MediaStream | null }>();
    const services = fakeServices({ captureOtherParty: vi.fn(() => picker.promise) });
    const t = setup(services);
    let started!: Promise<void>;
    await act(async () => {
      started = t.current().startCall();
    });
    expect(t.current().state.elapsedSec).toBe(0);
    services.clock.value += 5_000;
    await act(async () => {
      picker.resolve({ stream: fakeStream() });
      await started;
    });
    services.clock.value += 1_200;
    await act(async () => {
      vi.advanceTimersByTime(1_000);
    });
    expect(t.current().state.elapsedSec).toBe(6);
    await act(async () => {
      await t.current().endCall();
    });
    services.clock.value += 10_000;
    await act(async () => {
      vi.advanceTimersByTime(3_000);
    });
    expect(t.current().state.elapsedSec).toBe(6);
  });
});
