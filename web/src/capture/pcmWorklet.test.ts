// The audio-thread processor that hands blocks to the page.
import { describe, expect, it } from 'vitest';
import source from '../../public/pcm-worklet.js?raw';

interface Processor {
  port: { postMessage(data: Float32Array, transfer?: Transferable[]): void };
  process(inputs: Float32Array[][]): boolean;
}

// Runs the worklet module as the audio thread would, with its two globals supplied.
function loadProcessor(): { name: string; processor: Processor; posted: Float32Array[] } {
  const posted: Float32Array[] = [];
  class AudioWorkletProcessor {
    port = { postMessage: (data: Float32Array) => posted.push(data) };
  }
  let registered: { name: string; ctor: new () => Processor } | null = null;
  const registerProcessor = (name: string, ctor: new () => Processor) => (registered = { name, ctor });
  new Function('AudioWorkletProcessor', 'registerProcessor', source)(AudioWorkletProcessor, registerProcessor);
  if (!registered) throw new Error('the module registered no processor');
  const { name, ctor } = registered as { name: string; ctor: new () => Processor };
  return { name, processor: new ctor(), posted };
}

describe('pcm-worklet.js', () => {
  it('registers pcm-processor', () => {
    expect(loadProcessor().name).toBe('pcm-processor');
  });

  it('posts a copy of the first channel only, and keeps running', () => {
    const { processor, posted } = loadProcessor();
    const left = new Float32Array(128).fill(0.25);
    const right = new Float32Array(128).fill(-0.75);
    expect(processor.process([[left, right], [new Float32Array(128)]])).toBe(true);
    left.fill(0);
    expect(posted).toHaveLength(1);
    expect(posted[0]).not.toBe(left);
    expect([...new Set(posted[0])]).toEqual([0.25]);
  });

  it.each([
    ['no input', []],
    ['an input without channels', [[]]],
    ['an empty channel', [[new Float32Array(0)]]],
  ])('posts nothing for %s and keeps running', (_label, inputs) => {
    const { processor, posted } = loadProcessor();
    expect(processor.process(inputs as Float32Array[][])).toBe(true);
    expect(posted).toEqual([]);
  });
});
