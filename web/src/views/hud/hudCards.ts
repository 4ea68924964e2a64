// The overlay's card list: which HUD events make cards, their labels, and the two-card limit.

export type HudCardKind = 'answer' | 'coach' | 'catchup';

export interface HudCard {
  kind: HudCardKind;
  label: string;
  /** The payload exactly as received. */
  text: string;
  /** From the view's counter: 1 for the page's first card, never reset. */
  key: number;
}

export const HUD_CARD_KINDS: readonly HudCardKind[] = ['answer', 'coach', 'catchup'];

export const HUD_LABELS: Readonly<Record<HudCardKind, string>> = {
  answer: 'Answer',
  coach: 'Coach',
  catchup: 'Catch-up',
};

export const HUD_CLEAR_EVENT = 'hud:clear';
const CARDS_SHOWN = 2;

export function hudEventName(kind: HudCardKind): string {
  return `hud:${kind}`;
}

/** Replies are text; anything else, and the empty text, makes no card. */
export function isCardPayload(payload: unknown): payload is string {
  return typeof payload === 'string' && payload !== '';
}

/** The new card on top of the previous ones, the oldest beyond two dropped. */
export function withNewCard(cards: readonly HudCard[], card: HudCard): HudCard[] {
  return [card, ...cards].slice(0, CARDS_SHOWN);
}
