// Page-side stand-in for the screen-share picker; displayMedia.ts prepends its settings.
(() => {
  const { kind, wavBase64, lines } = window.__quilloryShareSettings;
  const devices = navigator.mediaDevices;
  const record = { requests: [], started: false };
  Object.defineProperty(window, '__quilloryShare', { value: record });
  if (!devices) return;
  if (kind === 'unsupported') {
    Object.defineProperty(devices, 'getDisplayMedia', { value: undefined, configurable: true });
    return;
  }

  const videoTrack = () => {
    const canvas = document.createElement('canvas');
    canvas.width = 320;
    canvas.height = 180;
    const paint = canvas.getContext('2d');
    paint.fillStyle = '#224';
    paint.fillRect(0, 0, canvas.width, canvas.height);
    return canvas.captureStream(1).getVideoTracks()[0];
  };

  // Repainted on a timer so the captured track keeps delivering frames.
  const textTrack = () => {
    const canvas = document.createElement('canvas');
    canvas.width = 960;
    canvas.height = 80 + lines.length * 70;
    const paint = canvas.getContext('2d');
    const draw = () => {
      paint.fillStyle = '#fff';
      paint.fillRect(0, 0, canvas.width, canvas.height);
      paint.fillStyle = '#000';
      paint.font = '40px sans-serif';
      lines.forEach((line, index) => paint.fillText(line, 40, 80 + index * 70));
    };
    draw();
    setInterval(draw, 100);
    return canvas.captureStream(10).getVideoTracks()[0];
  };

  const speechTracks = async () => {
    const bytes = Uint8Array.from(atob(wavBase64), (c) => c.charCodeAt(0));
    const ctx = new AudioContext();
    const buffer = await ctx.decodeAudioData(bytes.buffer);
    const destination = ctx.createMediaStreamDestination();
    const source = ctx.createBufferSource();
    source.buffer = buffer;
    source.connect(destination);
    await ctx.resume();
    source.start();
    record.started = true;
    return destination.stream.getAudioTracks();
  };

  Object.defineProperty(devices, 'getDisplayMedia', {
    configurable: true,
    value: async (options) => {
      record.requests.push(options ?? null);
      if (kind === 'declined') throw new DOMException('Permission denied by user', 'NotAllowedError');
      const tracks = [kind === 'text' ? textTrack() : videoTrack()];
      if (kind === 'speech') tracks.push(...(await speechTracks()));
      return new MediaStream(tracks);
    },
  });
})();
