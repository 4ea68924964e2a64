// Tells the hosting program when the page has painted its first frame (two animation frames
// after load), through whichever channel the program offers.
window.addEventListener('load', () => {
  requestAnimationFrame(() => requestAnimationFrame(() => {
    const internals = window.__QUILLORY_INTERNALS__;
    if (internals) {
      internals.invoke('bench_painted', {});
      return;
    }
    window.webkit.messageHandlers.painted.postMessage('painted');
  }));
});
