// The overlay window's only view: the two newest assistant replies, or an idle pill.
import { listenEvent } from '../../bridge';
import { BRAND } from '../../providers/brand';
import { useHudCards, type ListenToEvent } from './useHudCards';

export function OverlayHud({ listen = listenEvent }: { listen?: ListenToEvent }) {
  const cards = useHudCards(listen);
  return (
    <div className="hud">
      {cards.length === 0 ? (
        <div className="hud-idle">{BRAND.name} · listening</div>
      ) : (
        cards.map((card, index) => (
          <div key={card.key} className={`hud-card ${card.kind} ${index === 0 ? 'lead' : 'recede'}`}>
            <div className="hud-label">{card.label}</div>
            <div className="hud-text">{card.text}</div>
          </div>
        ))
      )}
    </div>
  );
}
