// The onboarding card by itself: its three steps, the dots, and what each way out hands back.
import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Onboarding } from './Onboarding';

afterEach(cleanup);

function renderCard() {
  const onComplete = vi.fn();
  const { container } = render(<Onboarding onComplete={onComplete} />);
  const litDots = () => container.querySelectorAll('.ob-dot.on').length;
  const dots = () => container.querySelectorAll('.ob-dot').length;
  return { onComplete, litDots, dots, user: userEvent.setup() };
}

async function toServiceChoice(user: ReturnType<typeof userEvent.setup>) {
  await user.click(screen.getByRole('button', { name: 'Get started' }));
  await user.click(screen.getByRole('button', { name: 'Sounds good' }));
}

describe('the onboarding card', () => {
  it('walks through three steps, lighting one more of its four dots at each', async () => {
    const card = renderCard();
    expect(screen.getByRole('heading').textContent).toBe('Meet Quillory');
    expect([card.dots(), card.litDots()]).toEqual([4, 1]);
    await card.user.click(screen.getByRole('button', { name: 'Get started' }));
    expect(screen.getByRole('heading').textContent).toBe('How it works');
    expect([card.dots(), card.litDots()]).toEqual([4, 2]);
    await card.user.click(screen.getByRole('button', { name: 'Sounds good' }));
    expect([card.dots(), card.litDots()]).toEqual([4, 3]);
    expect(card.onComplete).not.toHaveBeenCalled();
  });

  it('hands back the hosted service once, however often it is pressed', async () => {
    const card = renderCard();
    await toServiceChoice(card.user);
    const cloud = screen.getByRole('button', { name: 'Use Quillory Cloud' });
    await card.user.click(cloud);
    await card.user.click(cloud);
    expect(card.onComplete.mock.calls).toEqual([[{ path: 'cloud' }]]);
  });

  it('offers the key box in place of its link and hands back the key trimmed', async () => {
    const card = renderCard();
    await toServiceChoice(card.user);
    await card.user.click(screen.getByRole('button', { name: 'I already have my own AI key' }));
    expect(screen.queryByRole('button', { name: 'I already have my own AI key' })).toBeNull();
    const field = screen.getByPlaceholderText('Paste your key (gsk_…)');
    const useKey = screen.getByRole('button', { name: 'Use my key' });

    await card.user.type(field, '   ');
    expect((useKey as HTMLButtonElement).disabled).toBe(true);
    await card.user.type(field, ' gsk_mine  {Enter}');
    expect(card.onComplete).not.toHaveBeenCalled();
    await card.user.click(useKey);
    expect(card.onComplete.mock.calls).toEqual([[{ path: 'byok', key: 'gsk_mine' }]]);
  });
});
