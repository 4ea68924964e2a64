// Audio-thread tap: hands each block of the first input channel to the page's segmenter.
class PcmProcessor extends AudioWorkletProcessor {
  process(inputs) {
    const channel = inputs[0] && inputs[0][0];
    if (channel && channel.length > 0) {
      // The engine reuses its buffer once this call returns, so the page gets a copy of its own.
      const copy = channel.slice();
      this.port.postMessage(copy, [copy.buffer]);
    }
    return true;
  }
}

registerProcessor('pcm-processor', PcmProcessor);
