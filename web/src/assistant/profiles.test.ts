// The meeting profiles hold their instructions word for word, and the lookup falls back to "generic".
import { describe, expect, it } from 'vitest';
import { ANSWER_BASE, DEFAULT_PROFILE_ID, GROUNDING_RULES, PROFILES, findProfile } from './profiles';

describe('PROFILES', () => {
  it('are the six profiles in selector order, "sales" the default', () => {
    expect(PROFILES.map((p) => [p.id, p.name])).toEqual([
      ['sales', 'Sales'],
      ['board', 'Board / Exec'],
      ['cs', 'Client / CS'],
      ['interview', 'Interview Prep'],
      ['study', 'Lecture / Study'],
      ['generic', 'Generic Q&A'],
    ]);
    expect(DEFAULT_PROFILE_ID).toBe('sales');
  });

  it('keep the shared instructions at their exact length and line count', () => {
    expect([ANSWER_BASE.length, ANSWER_BASE.split('\n').length]).toEqual([342, 4]);
    expect(ANSWER_BASE.endsWith("say what you'd need instead of guessing.")).toBe(true);
    expect(ANSWER_BASE).toContain('out loud — under 60 words, no preamble.\nIf');
    expect(GROUNDING_RULES.split('\n')).toHaveLength(5);
    expect(GROUNDING_RULES).toContain('say "Not in your documents" and answer');
    expect(GROUNDING_RULES.endsWith('safe — never fabricate figures or citations.')).toBe(true);
  });

  it('keep every prompt at its exact length', () => {
    expect(PROFILES.map((p) => [p.id, p.coachSystem.length, p.answerSystem.length, p.summarySystem.length])).toEqual([
      ['sales', 345, 452, 325],
      ['board', 228, 460, 129],
      ['cs', 164, 405, 116],
      ['interview', 266, 471, 123],
      ['study', 163, 418, 141],
      ['generic', 168, 342, 83],
    ]);
  });

  it.each([
    ['sales', 'coachSystem', 'running transcript (You = the rep, Them = the prospect), suggest the next move: a strong\ndiscovery'],
    ['sales', 'summarySystem', '## Objections & Concerns (or "None surfaced")\n'],
    ['sales', 'summarySystem', 'Talk ratio, Next-step secured — each rated 1-5 with one-line why.'],
    ['board', 'answerSystem', 'quote figures from on-screen\ncontext verbatim'],
    ['cs', 'coachSystem', 'Surface\naccount context'],
    ['interview', 'coachSystem', 'PRACTICE MODE. You are helping the user rehearse their OWN interview\nanswers.'],
    ['interview', 'answerSystem', 'using STAR (Situation, Task, Action, Result).'],
    ['study', 'coachSystem', "a lecture/talk they're entitled to record.\n"],
    ['study', 'summarySystem', '## Key Concepts (term — one-line definition)\n## Study Notes\n## Flashcards (Q → A, 5-10)'],
    ['generic', 'summarySystem', 'From the transcript produce Markdown with:\n## Summary\n## Key Points\n## Action Items'],
  ] as const)('%s %s holds %j', (id, field, fragment) => {
    expect(findProfile(id)[field]).toContain(fragment);
  });

  it('start every answer instruction with the shared base; only "generic" has no sentence of its own', () => {
    for (const profile of PROFILES.slice(0, 5)) {
      expect(profile.answerSystem.startsWith(`${ANSWER_BASE} `)).toBe(true);
      expect(profile.answerSystem.slice(ANSWER_BASE.length + 1)).toContain('\n');
    }
    expect(findProfile('generic').answerSystem).toBe(ANSWER_BASE);
  });
});

describe('findProfile', () => {
  it.each([
    ['board', 'board'],
    ['', 'generic'],
    ['Sales', 'generic'],
    ['crm', 'generic'],
    [undefined, 'generic'],
  ])('finds %j as "%s"', (id, expected) => {
    expect(findProfile(id).id).toBe(expected);
  });
});
