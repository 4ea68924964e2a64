// Tests of the overlay view against a fake bridge whose registrations complete when the test says.
import { StrictMode } from 'react';
import { act, cleanup, render, renderHook, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { OverlayHud } from './OverlayHud';
import { useHudCards } from './useHudCards';

interface Registration {
  event: string;
  handler: (payload: unknown) => void;
  live: boolean;
  removeCalls: number;
  complete: () => void;
}

/** A shell stand-in: a listener hears events from the moment its registration completes. */
function lateBridge({ refuse = false } = {}) {
  const registrations: Registration[] = [];
  const listen = (event: string, handler: (payload: unknown) => void) =>
    new Promise<(() => Promise<void>) | null>((resolve) => {
      const registration: Registration = {
        event,
        handler,
        live: false,
        removeCalls: 0,
        complete: () => {
          if (refuse) return resolve(null);
          registration.live = true;
          resolve(async () => {
            registration.removeCalls += 1;
            registration.live = false;
          });
        },
      };
      registrations.push(registration);
    });
  return {
    listen,
    registrations,
    completeAll: () => act(async () => registrations.forEach((r) => r.complete())),
    emit: (event: string, payload: unknown) =>
      act(() => registrations.filter((r) => r.live && r.event === event).forEach((r) => r.handler(payload))),
  };
}

afterEach(cleanup);

const cardTexts = () => [...document.querySelectorAll('.hud-card')].map((card) => card.textContent);

describe('OverlayHud', () => {
  it('shows the idle pill until a reply arrives', () => {
    render(<OverlayHud listen={lateBridge().listen} />);
    expect(screen.getByText('Quillory · listening').className).toBe('hud-idle');
  });

  it('listens to the three card events and the clear event', async () => {
    const bridge = lateBridge();
    render(<OverlayHud listen={bridge.listen} />);
    expect(bridge.registrations.map((r) => r.event)).toEqual(['hud:answer', 'hud:coach', 'hud:catchup', 'hud:clear']);
  });

  it('shows no card twice and removes each listener exactly once under strict mode when registrations complete late', async () => {
    const bridge = lateBridge();
    const { unmount } = render(
      <StrictMode>
        <OverlayHud listen={bridge.listen} />
      </StrictMode>,
    );
    expect(bridge.registrations).toHaveLength(8);
    await bridge.completeAll();
    await bridge.emit('hud:answer', 'Forty dollars a seat.');
    expect(cardTexts()).toEqual(['AnswerForty dollars a seat.']);

    unmount();
    expect(bridge.registrations.map((r) => r.removeCalls)).toEqual([1, 1, 1, 1, 1, 1, 1, 1]);
  });

  it('ignores what a listener hears after its view has gone, before its removal lands', async () => {
    const bridge = lateBridge();
    render(
      <StrictMode>
        <OverlayHud listen={bridge.listen} />
      </StrictMode>,
    );
    // The shell has accepted every registration, but the page has not yet heard back.
    bridge.registrations.forEach((r) => {
      r.live = true;
    });
    await bridge.emit('hud:coach', 'Ask about their timeline.');
    expect(cardTexts()).toEqual(['CoachAsk about their timeline.']);
  });

  it('keeps the two newest cards, newest leading, and labels each by its kind', async () => {
    const bridge = lateBridge();
    render(<OverlayHud listen={bridge.listen} />);
    await bridge.completeAll();
    await bridge.emit('hud:answer', 'first');
    await bridge.emit('hud:coach', 'second');
    await bridge.emit('hud:catchup', 'third');
    const cards = [...document.querySelectorAll('.hud-card')];
    expect(cards.map((c) => c.className)).toEqual(['hud-card catchup lead', 'hud-card coach recede']);
    expect(cardTexts()).toEqual(['Catch-upthird', 'Coachsecond']);
  });

  it('keeps the older card as the same element when a new one arrives', async () => {
    const bridge = lateBridge();
    render(<OverlayHud listen={bridge.listen} />);
    await bridge.completeAll();
    await bridge.emit('hud:answer', 'older');
    const older = document.querySelector('.hud-card');
    await bridge.emit('hud:answer', 'older');
    const cards = document.querySelectorAll('.hud-card');
    expect(cards).toHaveLength(2);
    expect(cards[1]).toBe(older);
  });

  it.each([
    ['the empty text', ''],
    ['null', null],
    ['a payload that is not text', { html: '<b>x</b>' }],
  ])('makes no card of %s', async (_name, payload) => {
    const bridge = lateBridge();
    render(<OverlayHud listen={bridge.listen} />);
    await bridge.completeAll();
    await bridge.emit('hud:answer', payload);
    expect(screen.getByText('Quillory · listening')).toBeTruthy();
  });

  it('empties the list on clear and goes on counting keys afterwards', async () => {
    const bridge = lateBridge();
    const { result } = renderHook(() => useHudCards(bridge.listen));
    await bridge.completeAll();
    for (const text of ['one', 'two', 'three']) await bridge.emit('hud:coach', text);
    await bridge.emit('hud:clear', null);
    expect(result.current).toEqual([]);

    // An ignored empty reply does not advance the counter.
    await bridge.emit('hud:coach', '');
    await bridge.emit('hud:answer', 'four');
    expect(result.current).toEqual([{ kind: 'answer', label: 'Answer', text: 'four', key: 4 }]);
  });

  it('shows the idle pill again after clear', async () => {
    const bridge = lateBridge();
    render(<OverlayHud listen={bridge.listen} />);
    await bridge.completeAll();
    await bridge.emit('hud:coach', 'one');
    await bridge.emit('hud:clear', null);
    expect(cardTexts()).toEqual([]);
    expect(screen.getByText('Quillory · listening')).toBeTruthy();
  });

  it('shows a reply as text, line breaks kept, never as markup', async () => {
    const bridge = lateBridge();
    render(<OverlayHud listen={bridge.listen} />);
    await bridge.completeAll();
    await bridge.emit('hud:answer', '<img src=x onerror=alert(1)>\nsecond line');
    const text = document.querySelector('.hud-text')!;
    expect(text.textContent).toBe('<img src=x onerror=alert(1)>\nsecond line');
    expect(text.querySelector('img')).toBeNull();
  });

  it('still renders when the shell refuses every registration', async () => {
    const bridge = lateBridge({ refuse: true });
    const { unmount } = render(<OverlayHud listen={bridge.listen} />);
    await bridge.completeAll();
    unmount();
    expect(bridge.registrations.every((r) => r.removeCalls === 0)).toBe(true);
  });
});
