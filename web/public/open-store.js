// Opens the main window's record store while the page's modules still load and run: a store that
// holds a long history takes a few hundred milliseconds to open, and the pages' own open, asked
// for once their modules have run, then finds it open. The connection asks for no version, so it
// never makes or changes a layout of its own, and it gives way at once to any page that does.
(() => {
  if (new URLSearchParams(location.search).get('window') === 'overlay' || typeof indexedDB === 'undefined') return;
  try {
    const request = indexedDB.open('Quillory');
    // Opened by nobody before: the pages' own open makes the store at its layout.
    request.onupgradeneeded = () => request.transaction.abort();
    request.onsuccess = () => {
      const database = request.result;
      database.onversionchange = () => database.close();
    };
    request.onerror = (event) => event.preventDefault();
  } catch {
    // The pages' own open says what is wrong.
  }
})();
