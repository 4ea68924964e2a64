// The pre-call brief panel: when it asks for the key instead, what it sends, and what the card shows.
import { act, cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { freshRecords } from '../../../testing/records';
import type { BriefInput } from '../../assistant/preCallBrief';
import { knowledgeStoreOf, searchDocs, toGrounding } from '../../retrieval/knowledgeStore';
import type { GroundingItem } from '../../types';
import { MainApp } from '../MainApp';
import { fakeAppServices, fakeSettingsServices } from '../../../testing/fakeAppServices';
import { BriefPanel } from './BriefPanel';
import { useBrief, type BriefArgs, type BriefServices } from './useBrief';

afterEach(cleanup);

const DOCS = [
  { id: '2-b', name: 'Acme account', text: 'Acme Logistics renews its contract in May and wants route planning.', addedAt: 2 },
  { id: '1-a', name: 'Dana notes', text: 'Dana Whitfield once asked about invoices.', addedAt: 1 },
];

function fakeServices() {
  const storage = knowledgeStoreOf(freshRecords(), JSON.stringify(DOCS));
  const calls: { input: BriefInput; key: string; profileId: string; material: GroundingItem[] }[] = [];
  const settlers: { resolve: (text: string) => void; reject: (error: Error) => void }[] = [];
  const services: BriefServices = {
    preCallBrief: (input, key, profileId, material) => {
      calls.push({ input, key, profileId, material });
      return new Promise((resolve, reject) => settlers.push({ resolve, reject }));
    },
    searchMaterial: (query, count) => toGrounding(searchDocs(storage, query, count)),
  };
  return {
    storage,
    services,
    calls,
    reply: (text: string) => act(async () => settlers.shift()!.resolve(text)),
    fail: (message: string) => act(async () => settlers.shift()!.reject(new Error(message))),
  };
}

function Harness(props: BriefArgs) {
  return <BriefPanel brief={useBrief(props)} />;
}

function setup(overrides: Partial<BriefArgs> = {}) {
  const fake = fakeServices();
  const openSettings = vi.fn();
  render(
    <Harness apiKey=" gsk_key " llmProviderId="groq" profileId="cs" openSettings={openSettings} services={fake.services} {...overrides} />,
  );
  return { ...fake, openSettings };
}

const generate = () => screen.getByRole('button', { name: /Generate brief|Preparing…/ }) as HTMLButtonElement;
const card = () => document.querySelector('.card.suggestion .pre');

describe('the pre-call brief', () => {
  it('opens the settings instead when Groq or Ollama chat has no key', async () => {
    for (const llmProviderId of ['groq', 'ollama']) {
      const { calls, openSettings } = setup({ apiKey: '  ', llmProviderId });
      await userEvent.click(generate());
      expect(openSettings).toHaveBeenCalledTimes(1);
      expect(calls).toEqual([]);
      expect(card()).toBeNull();
      cleanup();
    }
  });

  it('is generated without a key when the hosted service writes it', async () => {
    const { calls, openSettings, reply } = setup({ apiKey: '', llmProviderId: 'proxy' });
    await userEvent.click(generate());
    expect(openSettings).not.toHaveBeenCalled();
    expect(calls).toMatchObject([{ key: '', input: { name: '', company: '', notes: '' }, material: [] }]);
    await reply('## Who\nLimited info — confirm on the call');
    expect(card()!.textContent).toBe('## Who\nLimited info — confirm on the call');
  });

  it('searches the documents with the company and notes, never the name, and waits with its own flag', async () => {
    const { calls, reply } = setup();
    await userEvent.type(screen.getByPlaceholderText('Name (e.g. Dana Whitfield)'), 'Dana Whitfield');
    await userEvent.type(screen.getByPlaceholderText('Company (e.g. Northwind Traders)'), 'Acme');
    await userEvent.type(screen.getByPlaceholderText(/^Paste anything you know: /), ' route planning ');
    await userEvent.click(generate());

    expect(generate().textContent).toBe('Preparing…');
    expect(generate().disabled).toBe(true);
    expect(calls).toEqual([
      {
        input: { name: 'Dana Whitfield', company: 'Acme', notes: ' route planning ' },
        key: 'gsk_key',
        profileId: 'cs',
        material: [{ source: 'Acme account', text: DOCS[0]!.text }],
      },
    ]);
    await reply('## Who\nDana at Acme');
    expect(generate().textContent).toBe('Generate brief');
    expect(generate().disabled).toBe(false);
  });

  it('shows a failure in the card, and the next press empties the card before asking again', async () => {
    const { calls, fail } = setup();
    await userEvent.click(generate());
    await fail('Groq chat failed (401): Invalid API Key');
    expect(card()!.textContent).toBe('Error: Groq chat failed (401): Invalid API Key');
    expect(generate().disabled).toBe(false);

    await userEvent.click(generate());
    expect(card()).toBeNull();
    expect(calls).toHaveLength(2);
  });
});

describe('the brief panel in the main window', () => {
  it('opens and closes from the top bar, between the settings and the knowledge panel, and stays open during a call', async () => {
    const settings = fakeSettingsServices();
    settings.storage.setItem('quillory.onboarded', '1');
    settings.secrets.set('Quillory.groqKey', 'gsk_good');
    render(<MainApp services={fakeAppServices(settings)} />);
    await act(async () => undefined);
    const user = userEvent.setup();
    const briefButton = () => screen.queryByRole('button', { name: '📋 Brief' });
    const company = () => screen.getByPlaceholderText('Company (e.g. Northwind Traders)') as HTMLInputElement;

    await user.click(screen.getByRole('button', { name: 'Settings' }));
    await user.click(screen.getByTitle('Knowledge base'));
    await user.click(briefButton()!);
    const panels = [...document.querySelectorAll('.panels > .settings')].map((panel) => panel.className);
    expect(panels).toEqual(['settings', 'settings brief', 'settings kb']);

    await user.type(company(), 'Acme');
    await user.click(briefButton()!);
    expect(document.querySelector('.brief')).toBeNull();
    await user.click(briefButton()!);
    expect(company().value).toBe('Acme');

    await user.click(screen.getByRole('button', { name: 'Start Call' }));
    expect(briefButton()).toBeNull();
    expect(company().value).toBe('Acme');
    expect(screen.getByRole('button', { name: 'Generate brief' })).toBeTruthy();
  });
});
