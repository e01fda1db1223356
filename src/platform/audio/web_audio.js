// The browser's side of "Mixer Device" (web_audio_output.cpp). The mixer's frames, rendered on
// the page's thread, go by message, their buffers transferred, to an AudioWorkletNode of ours
// (web/sound-worklet.js, shipped beside the page) that plays them on the browser's audio thread:
// nothing is shared, so the page needs no special headers from its host. The music's clock is the
// audio clock while the sound is heard, and the page's own clock while it is not (the context
// suspended, refused, without a device, closed).
//
// In place of the mixer the worklet can play a source of the page's (a track in an <audio>
// element) or play nothing while it listens to one (the microphone); what comes in is posted back
// as it is heard and written into the heard input's looping sample for the analysis.
//
// For the page and its checks: document.documentElement.dataset.sound is "on" or "off", with a
// "vx-sound" event on window at each change; window.vxRetrySound() tries to get sound again (in
// a tap or click); window.vxAudioStats = { blocks, maxGapMs, lateBlocks, audibleBlocks } counts
// at the worklet's output the blocks played, the longest stretch of silence for want of samples
// while playing, and the blocks that came after the queue had run dry. Module.vxSoundOutput
// offers useInput(node, { heard, credits }), useMixer() and trackCredits(name, number).
mergeInto(LibraryManager.library, {
  $VxSound: {
    // Deep enough to ride out frames of 100 ms twice over; the picture follows what is heard,
    // so the depth does not put it ahead of the sound.
    QUEUE_SECONDS: 0.25,
    // An audio clock that stands this long while "running" has no device behind it.
    STALL_MS: 500,
    // How long a start may take before the page is told there is no sound.
    START_GRACE_MS: 1500,
    FADE_SECONDS: 0.01,
    // Beside the page, which a linter and the page's host see as any other script.
    WORKLET_URL: 'sound-worklet.js',
    // The longest credits line that trackCredits takes back, in UTF-16 units.
    CREDITS_UNITS: 2048,

    now: function () {
      return performance.now();
    },

    // Gecko asks its sound server for outputLatency (and for getOutputTimestamp) on the page's
    // thread while holding the lock that its audio callback waits for; the server's answer waits
    // for that callback in turn, so any read while sound plays may hang the tab for good (on
    // PulseAudio a third of the loads that read it from the start, and one read in fifteen later
    // on). There the picture follows the audio clock alone, ahead of the ear by the output
    // latency.
    latency: function (context) {
      if (/ Gecko\/\d/.test(navigator.userAgent)) return 0;
      return context.outputLatency || context.baseLatency || 0;
    },

    // The sound output's state; the heard input's sample lies at heardAt, heardFrames long.
    create: function (heardAt, heardFrames) {
      const now = VxSound.now();
      return {
        context: null,
        node: null,
        loading: false,
        rate: 44100,
        rendered: 0,     // frames taken from the mixer, played or skipped
        heardFrame: 0,   // frames heard, or that would have been; never goes back
        on: false,
        clockAt: now,    // while off: the page's clock from this moment on
        clockFrame: 0,
        report: null,    // while on: at contextFrame, the worklet played the mixer's frame next
        joinFrame: 0,    // the mixer's frame at which the sound last joined
        audioTime: -1,   // the audio clock at the last look, and when it last moved
        audioMovedAt: 0,
        openedAt: now,
        everOn: false,
        closing: false,
        statsBase: { blocks: 0, maxGapMs: 0, lateBlocks: 0, audibleBlocks: 0 },
        input: null,     // the page's source in place of the mixer: { node, heard, credits }
        inputSerial: 0,
        heardAt,
        heardFrames,
        heardWritten: 0, // frames of the input written into its sample
      };
    },

    // The mixer's frame that is heard now, by the clock of the moment.
    heard: function (out) {
      let frame;
      if (out.on) {
        const context = out.context;
        const playing = (context.currentTime - VxSound.latency(context)) * out.rate;
        frame = out.report.next + Math.min(playing - out.report.contextFrame, out.rendered - out.report.next);
      } else {
        frame = out.clockFrame + (VxSound.now() - out.clockAt) / 1000 * out.rate;
      }
      out.heardFrame = Math.max(out.heardFrame, Math.floor(frame));
      return out.heardFrame;
    },

    publish: function (out) {
      const root = document.documentElement;
      const sound = out.on ? 'on' : 'off';
      if (root.dataset.sound === sound) return;
      // A start in progress is not yet news.
      if (!out.on && !out.everOn && VxSound.now() - out.openedAt < VxSound.START_GRACE_MS) return;
      root.dataset.sound = sound;
      window.dispatchEvent(new Event('vx-sound'));
    },

    switchTo: function (out, on) {
      VxSound.heard(out);
      if (on) {
        // The queue starts empty at the frame the music has reached.
        out.report = { contextFrame: out.context.currentTime * out.rate, next: out.rendered };
        out.joinFrame = out.rendered;
        out.everOn = true;
      } else {
        out.clockFrame = out.heardFrame;
        out.clockAt = VxSound.now();
        out.report = null;
        if (out.node) out.node.port.postMessage({ drop: true });
      }
      out.on = on;
    },

    update: function (out) {
      if (out.closing) return;
      const context = out.context;
      let on = Boolean(context && out.node && context.state === 'running');
      if (on) {
        if (context.currentTime !== out.audioTime) {
          out.audioTime = context.currentTime;
          out.audioMovedAt = VxSound.now();
        } else if (VxSound.now() - out.audioMovedAt > VxSound.STALL_MS) {
          on = false;
        }
      }
      if (on !== out.on) VxSound.switchTo(out, on);
      VxSound.publish(out);
    },

    onReport: function (out, data) {
      if (out.closing) return;
      if (data.heard) {
        VxSound.writeHeard(out, data.heard.left, data.heard.right);
        return;
      }
      const base = out.statsBase;
      window.vxAudioStats = {
        blocks: base.blocks + data.stats.blocks,
        maxGapMs: Math.max(base.maxGapMs, data.stats.maxGapMs),
        lateBlocks: base.lateBlocks + data.stats.lateBlocks,
        audibleBlocks: base.audibleBlocks + data.stats.audibleBlocks,
      };
      VxSound.update(out);
      // A report sent before the last drop tells of frames of the queue before it.
      if (!out.on || data.next < out.joinFrame) return;
      out.report = { contextFrame: data.contextFrame, next: data.next };
      out.pump();
    },

    // The input's frames, as heard, into its looping sample (stereo, 16 bits).
    writeHeard: function (out, left, right) {
      if (!out.input) return;
      const base = out.heardAt >> 1;
      const pcm = value => Math.max(-32768, Math.min(32767, Math.round(value * 32768)));
      let frame = out.heardWritten % out.heardFrames;
      for (let i = 0; i < left.length; i++) {
        HEAP16[base + 2 * frame] = pcm(left[i]);
        HEAP16[base + 2 * frame + 1] = pcm(right[i]);
        if (++frame === out.heardFrames) frame = 0;
      }
      out.heardWritten += left.length;
    },

    connect: function (out, context) {
      out.context = context;
      context.onstatechange = () => VxSound.update(out);
      if (!context.audioWorklet) {
        // Browsers offer worklets only to pages from https or the local machine.
        console.warn('sound: this page cannot run an AudioWorklet here');
        return;
      }
      out.loading = true;
      context.audioWorklet.addModule(VxSound.WORKLET_URL).then(() => {
        if (out.context !== context || out.closing) return;
        const node = new AudioWorkletNode(context, 'vx-output',
          { numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [2] });
        node.port.onmessage = ({ data }) => VxSound.onReport(out, data);
        node.connect(context.destination);
        out.statsBase = Object.assign({}, window.vxAudioStats);
        out.node = node;
        VxSound.update(out);
      }).catch(error => {
        console.warn(`sound: ${error.message}`);
      }).finally(() => {
        out.loading = false;
      });
    },

    makeContext: function (rate) {
      const Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) return null;
      try {
        return new Context({ sampleRate: rate });
      } catch (error) {
        console.warn(`sound: ${error.message}`);
        return null;
      }
    },

    retry: function (out) {
      if (out.closing) return;
      const context = out.context;
      if (context && context.state !== 'closed') {
        context.resume().catch(() => {});
        if (!out.node && !out.loading) VxSound.connect(out, context);
        return;
      }
      // None, or closed with its device: a new one at the mixer's rate, in this very gesture.
      const fresh = VxSound.makeContext(out.rate);
      if (!fresh) return;
      if (fresh.sampleRate !== out.rate) {
        fresh.close();
        return;
      }
      if (out.node) out.node.disconnect();
      out.node = null;
      if (out.on) VxSound.switchTo(out, false);
      VxSound.useMixer(out);
      VxSound.connect(out, fresh);
      fresh.resume().catch(() => {});
    },

    // Heard: what tops the worklet's queue up to its mark; unheard: what real time has consumed.
    due: function (out) {
      VxSound.update(out);
      if (!out.on) return Math.max(0, VxSound.heard(out) - out.rendered);
      const report = out.report;
      const unplayed = out.rendered - report.next;
      const played = Math.min(out.context.currentTime * out.rate - report.contextFrame, unplayed);
      return Math.max(0, Math.floor(VxSound.QUEUE_SECONDS * out.rate - (unplayed - played)));
    },

    post: function (out, at, count) {
      const left = new Float32Array(count);
      const right = new Float32Array(count);
      const base = at >> 1;
      for (let i = 0; i < count; i++) {
        left[i] = HEAP16[base + 2 * i] / 32768;
        right[i] = HEAP16[base + 2 * i + 1] / 32768;
      }
      out.node.port.postMessage({ start: out.rendered, left, right }, [left.buffer, right.buffer]);
      out.rendered += count;
    },

    close: function (out) {
      out.closing = true;
      const context = out.context;
      if (out.node) out.node.port.postMessage({ fadeOut: VxSound.FADE_SECONDS });
      if (context) setTimeout(() => context.close().catch(() => {}), 1000 * VxSound.FADE_SECONDS + 40);
    },

    // NODE, of the output's context, is heard in place of the mixer (HEARD false: only listened
    // to, and nothing is heard), and the scene follows it, with CREDITS as its credits line.
    // False while there is no worklet to take it.
    useInput: function (out, node, { heard, credits }) {
      if (out.closing || !out.node || node.context !== out.context) return false;
      if (!out.input || out.input.node !== node) {
        if (out.input) out.input.node.disconnect();
        node.connect(out.node);
      }
      out.input = { node, heard, credits };
      out.heardWritten = 0;
      out.inputSerial++;
      out.node.port.postMessage({ source: heard ? 'input' : 'none' });
      return true;
    },

    // The mixer's music is heard again, and the scene follows it.
    useMixer: function (out) {
      if (!out.input) return;
      out.input.node.disconnect();
      out.input = null;
      out.inputSerial++;
      if (out.node) out.node.port.postMessage({ source: 'mixer' });
    },

    // The credits line beside a track, from the program's own rule (TrackCredits).
    trackCredits: function (name, number) {
      const stack = stackSave();
      try {
        const into = stackAlloc(2 * VxSound.CREDITS_UNITS);
        const units = Module['_vx_track_credits'](allocateUTF8OnStack(name), number, into, VxSound.CREDITS_UNITS);
        return UTF16ToString(into, 2 * units);
      } finally {
        stackRestore(stack);
      }
    },
  },

  vx_web_audio_open__deps: ['$VxSound'],
  vx_web_audio_open: function (pump, pumpData, heardAt, heardFrames) {
    const out = VxSound.create(heardAt, heardFrames);
    window.vxAudioStats = Object.assign({}, out.statsBase);
    out.pump = () => wasmTable.get(pump)(pumpData);
    out.lead = () => Math.max(0, out.rendered - VxSound.heard(out));
    out.useInput = (node, options) => VxSound.useInput(out, node, options);
    out.useMixer = () => VxSound.useMixer(out);
    out.trackCredits = (name, number) => VxSound.trackCredits(name, number);
    window.vxRetrySound = () => VxSound.retry(out);
    Module.vxSoundOutput = out;

    // The page's context, made in the gesture that started the demo, fixes the mixer's rate.
    const context = Module.vxAudioContext || VxSound.makeContext(out.rate);
    if (context) {
      out.rate = context.sampleRate;
      VxSound.connect(out, context);
      context.resume().catch(() => {});
    }
    return out.rate;
  },
  vx_web_audio_due: function () {
    return VxSound.due(Module.vxSoundOutput);
  },
  // Asked right after vx_web_audio_due, whose look at the context it reports.
  vx_web_audio_heard: function () {
    return Module.vxSoundOutput.on ? 1 : 0;
  },
  vx_web_audio_post: function (at, count) {
    VxSound.post(Module.vxSoundOutput, at, count);
  },
  vx_web_audio_skip: function (count) {
    Module.vxSoundOutput.rendered += count;
  },
  vx_web_audio_lead: function () {
    return Module.vxSoundOutput.lead();
  },
  vx_web_audio_close: function () {
    VxSound.close(Module.vxSoundOutput);
  },
  // The page's source in place of the mixer: -1 while the mixer is heard, else the frames of it
  // written into the heard input's sample so far.
  vx_web_audio_input: function () {
    const out = Module.vxSoundOutput;
    return out.input ? out.heardWritten : -1;
  },
  // Changes whenever the page's source starts, changes or ends.
  vx_web_audio_input_serial: function () {
    return Module.vxSoundOutput.inputSerial;
  },
  // Its credits line into INTO, CAPACITY UTF-16 units with the closing zero: the units written.
  vx_web_audio_input_credits: function (into, capacity) {
    const input = Module.vxSoundOutput.input;
    return stringToUTF16(input ? input.credits : '', into, 2 * capacity) / 2;
  },
});
