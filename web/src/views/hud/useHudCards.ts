// The overlay's cards, fed by the HUD events the main window emits.
//
//   const cards = useHudCards(listenEvent);
//
// A registration may complete after the view has gone (React's strict mode mounts, unmounts and
// mounts again at once); such a late listener is removed as soon as it arrives and ignores what it
// hears meanwhile, so no card shows twice and every listener is removed exactly once.

import { useEffect, useRef, useState } from 'react';
import type { RemoveListener } from '../../bridge';
import {
  HUD_CARD_KINDS,
  HUD_CLEAR_EVENT,
  HUD_LABELS,
  hudEventName,
  isCardPayload,
  withNewCard,
  type HudCard,
  type HudCardKind,
} from './hudCards';

export type ListenToEvent = (
  event: string,
  handler: (payload: unknown) => void,
) => Promise<RemoveListener | null>;

function removeQuietly(remove: RemoveListener): void {
  remove().catch(() => undefined);
}

export function useHudCards(listen: ListenToEvent): HudCard[] {
  const [cards, setCards] = useState<HudCard[]>([]);
  // Outlives strict mode's trial unmount, so keys keep counting across it.
  const counter = useRef(0);

  useEffect(() => {
    let gone = false;
    const removers: RemoveListener[] = [];

    const register = (event: string, handler: (payload: unknown) => void) => {
      listen(event, (payload) => {
        if (!gone) handler(payload);
      })
        .then((remove) => {
          if (remove === null) return;
          if (gone) removeQuietly(remove);
          else removers.push(remove);
        })
        .catch(() => undefined);
    };

    const showCard = (kind: HudCardKind, payload: unknown) => {
      if (!isCardPayload(payload)) return;
      counter.current += 1;
      const card: HudCard = { kind, label: HUD_LABELS[kind], text: payload, key: counter.current };
      setCards((previous) => withNewCard(previous, card));
    };

    for (const kind of HUD_CARD_KINDS) register(hudEventName(kind), (payload) => showCard(kind, payload));
    register(HUD_CLEAR_EVENT, () => setCards([]));

    return () => {
      gone = true;
      removers.splice(0).forEach(removeQuietly);
    };
  }, [listen]);

  return cards;
}
