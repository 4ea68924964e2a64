// Calls the application's commands the way the pages do and hands every outcome to the test.
const q = window.__QUILLORY_INTERNALS__;
const role = new URLSearchParams(location.search).get('window') === 'overlay' ? 'overlay' : 'main';
const outcome = async (promise) => {
  try {
    return { ok: await promise };
  } catch (error) {
    return { err: error, type: typeof error };
  }
};

(async () => {
  const results = {
    noArguments: await outcome(q.invoke('transcribe_local', {})),
    mimeNull: await outcome(q.invoke('transcribe_local', { audioBase64: 'QUJD', mime: null })),
    audioNumber: await outcome(q.invoke('transcribe_local', { audioBase64: 5, mime: 'audio/wav' })),
    unconfigured: await outcome(q.invoke('transcribe_local', { audioBase64: '', mime: '' })),
    bytesBody: await outcome(q.invoke('secret_get', new Uint8Array([1, 2, 3]))),
    capitalised: await outcome(q.invoke('Transcribe_local', {})),
    trailingBlank: await outcome(q.invoke('secret_get ', { name: 'x' })),
  };
  await q.invoke('test_results', { role, results });
})();
