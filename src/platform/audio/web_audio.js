// The browser's side of "Mixer Device" (web_audio_output.cpp). The mixer's frames, rendered on
// the page's thread, go by message, their buffers transferred, to an AudioWorkletNode of ours
// that plays them on the browser's audio thread: nothing is shared, so the page needs no special
// headers from its host. The music's clock is the audio clock while the sound is heard, and the
// page's own clock while it is not (the context suspended, refused, without a device, closed).
//
// For the page and its checks: document.documentElement.dataset.sound is "on" or "off", with a
// "vx-sound" event on window at each change; window.vxRetrySound() tries to get sound again (in
// a tap or click); window.vxAudioStats = { blocks, maxGapMs, lateBlocks, audibleBlocks } counts
// at the worklet's output the blocks played, the longest stretch of silence for want of samples
// while playing, and the blocks that came after the queue had run dry.
mergeInto(LibraryManager.library, {
  vx_web_audio_open: function (pump, pumpData) {
    // Deep enough to ride out frames of 100 ms twice over; the picture follows what is heard,
    // so the depth does not put it ahead of the sound.
    const QUEUE_SECONDS = 0.25;
    // An audio clock that stands this long while "running" has no device behind it.
    const STALL_MS = 500;
    // How long a start may take before the page is told there is no sound.
    const START_GRACE_MS = 1500;
    const FADE_SECONDS = 0.01;

    const WORKLET = `
      const REPORT_FRAMES = 1024;
      class VxOutput extends AudioWorkletProcessor {
        constructor() {
          super();
          this.blocks = [];
          this.queued = 0;
          this.next = 0;        // the mixer's frame that goes out next
          this.primed = false;  // a block has come since the start or the last drop
          this.gap = 0;         // frames of silence so far for want of samples
          this.fade = -1;       // frames left of the fade-out; -1: none
          this.ended = false;
          this.sinceReport = 0;
          this.stats = { blocks: 0, maxGapMs: 0, lateBlocks: 0, audibleBlocks: 0 };
          this.port.onmessage = ({ data }) => {
            if (data.drop) {
              this.blocks = [];
              this.queued = 0;
              this.primed = false;
              this.gap = 0;
            } else if (data.fadeOut) {
              this.fade = Math.round(data.fadeOut * sampleRate);
              this.fadeFrames = this.fade;
            } else if (!this.ended) {
              if (this.queued === 0) this.next = data.start;
              if (this.gap > 0) this.stats.lateBlocks++;
              this.gap = 0;
              this.stats.blocks++;
              if (data.left.some(value => Math.abs(value) > 0.01)) this.stats.audibleBlocks++;
              this.blocks.push({ left: data.left, right: data.right, at: 0 });
              this.queued += data.left.length;
              this.primed = true;
            }
          };
        }
        process(inputs, outputs) {
          const [left, right] = outputs[0];
          const n = left.length;
          let i = 0;
          while (i < n && this.blocks.length > 0 && !this.ended) {
            const block = this.blocks[0];
            const take = Math.min(n - i, block.left.length - block.at);
            left.set(block.left.subarray(block.at, block.at + take), i);
            right.set(block.right.subarray(block.at, block.at + take), i);
            i += take;
            block.at += take;
            this.queued -= take;
            this.next += take;
            if (block.at === block.left.length) this.blocks.shift();
          }
          if (this.fade >= 0) {
            for (let k = 0; k < n; k++) {
              const gain = Math.max(this.fade - k, 0) / this.fadeFrames;
              left[k] *= gain;
              right[k] *= gain;
            }
            this.fade = Math.max(this.fade - n, 0);
            if (this.fade === 0) {
              this.ended = true;
              this.blocks = [];
              this.primed = false;
            }
          }
          if (i < n && this.primed) {
            this.gap += n - i;
            this.stats.maxGapMs = Math.max(this.stats.maxGapMs, 1000 * this.gap / sampleRate);
          }
          this.sinceReport += n;
          if (this.primed && this.sinceReport >= REPORT_FRAMES) {
            this.sinceReport = 0;
            this.port.postMessage({ contextFrame: currentFrame + n, next: this.next, stats: this.stats });
          }
          return true;
        }
      }
      registerProcessor('vx-output', VxOutput);
    `;

    const now = () => performance.now();
    const root = document.documentElement;
    const out = {
      context: null,
      node: null,
      loading: false,
      rate: 44100,
      rendered: 0,     // frames taken from the mixer, played or skipped
      heardFrame: 0,   // frames heard, or that would have been; never goes back
      on: false,
      clockAt: now(),  // while off: the page's clock from this moment on
      clockFrame: 0,
      report: null,    // while on: at contextFrame, the worklet played the mixer's frame next
      joinFrame: 0,    // the mixer's frame at which the sound last joined
      audioTime: -1,   // the audio clock at the last look, and when it last moved
      audioMovedAt: 0,
      openedAt: now(),
      everOn: false,
      closing: false,
      statsBase: { blocks: 0, maxGapMs: 0, lateBlocks: 0, audibleBlocks: 0 },
    };
    window.vxAudioStats = Object.assign({}, out.statsBase);

    // Gecko asks its sound server for outputLatency (and for getOutputTimestamp) on the page's
    // thread while holding the lock that its audio callback waits for; the server's answer waits
    // for that callback in turn, so any read while sound plays may hang the tab for good (on
    // PulseAudio a third of the loads that read it from the start, and one read in fifteen later
    // on). There the picture follows the audio clock alone, ahead of the ear by the output
    // latency.
    const latencyKnown = !/ Gecko\/\d/.test(navigator.userAgent);
    const latency = context => latencyKnown ? context.outputLatency || context.baseLatency || 0 : 0;

    // The mixer's frame that is heard now, by the clock of the moment.
    const heard = () => {
      let frame;
      if (out.on) {
        const context = out.context;
        const playing = (context.currentTime - latency(context)) * out.rate;
        frame = out.report.next + Math.min(playing - out.report.contextFrame, out.rendered - out.report.next);
      } else {
        frame = out.clockFrame + (now() - out.clockAt) / 1000 * out.rate;
      }
      out.heardFrame = Math.max(out.heardFrame, Math.floor(frame));
      return out.heardFrame;
    };

    const publish = () => {
      const sound = out.on ? 'on' : 'off';
      if (root.dataset.sound === sound) return;
      // A start in progress is not yet news.
      if (!out.on && !out.everOn && now() - out.openedAt < START_GRACE_MS) return;
      root.dataset.sound = sound;
      window.dispatchEvent(new Event('vx-sound'));
    };

    const switchTo = on => {
      heard();
      if (on) {
        // The queue starts empty at the frame the music has reached.
        out.report = { contextFrame: out.context.currentTime * out.rate, next: out.rendered };
        out.joinFrame = out.rendered;
        out.everOn = true;
      } else {
        out.clockFrame = out.heardFrame;
        out.clockAt = now();
        out.report = null;
        if (out.node) out.node.port.postMessage({ drop: true });
      }
      out.on = on;
    };

    const update = () => {
      if (out.closing) return;
      const context = out.context;
      let on = Boolean(context && out.node && context.state === 'running');
      if (on) {
        if (context.currentTime !== out.audioTime) {
          out.audioTime = context.currentTime;
          out.audioMovedAt = now();
        } else if (now() - out.audioMovedAt > STALL_MS) {
          on = false;
        }
      }
      if (on !== out.on) switchTo(on);
      publish();
    };

    const onReport = ({ data }) => {
      if (out.closing) return;
      window.vxAudioStats = {
        blocks: out.statsBase.blocks + data.stats.blocks,
        maxGapMs: Math.max(out.statsBase.maxGapMs, data.stats.maxGapMs),
        lateBlocks: out.statsBase.lateBlocks + data.stats.lateBlocks,
        audibleBlocks: out.statsBase.audibleBlocks + data.stats.audibleBlocks,
      };
      update();
      // A report sent before the last drop tells of frames of the queue before it.
      if (!out.on || data.next < out.joinFrame) return;
      out.report = { contextFrame: data.contextFrame, next: data.next };
      wasmTable.get(pump)(pumpData);
    };

    const connect = context => {
      out.context = context;
      context.onstatechange = update;
      if (!context.audioWorklet) {
        // Browsers offer worklets only to pages from https or the local machine.
        console.warn('sound: this page cannot run an AudioWorklet here');
        return;
      }
      out.loading = true;
      const url = URL.createObjectURL(new Blob([WORKLET], { type: 'text/javascript' }));
      context.audioWorklet.addModule(url).then(() => {
        if (out.context !== context || out.closing) return;
        const node = new AudioWorkletNode(context, 'vx-output',
          { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2] });
        node.port.onmessage = onReport;
        node.connect(context.destination);
        out.statsBase = Object.assign({}, window.vxAudioStats);
        out.node = node;
        update();
      }).catch(error => {
        console.warn(`sound: ${error.message}`);
      }).finally(() => {
        out.loading = false;
        URL.revokeObjectURL(url);
      });
    };

    const makeContext = () => {
      const Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) return null;
      try {
        return new Context({ sampleRate: out.rate });
      } catch (error) {
        console.warn(`sound: ${error.message}`);
        return null;
      }
    };

    window.vxRetrySound = () => {
      if (out.closing) return;
      const context = out.context;
      if (context && context.state !== 'closed') {
        context.resume().catch(() => {});
        if (!out.node && !out.loading) connect(context);
        return;
      }
      // None, or closed with its device: a new one at the mixer's rate, in this very gesture.
      const fresh = makeContext();
      if (!fresh) return;
      if (fresh.sampleRate !== out.rate) {
        fresh.close();
        return;
      }
      if (out.node) out.node.disconnect();
      out.node = null;
      if (out.on) switchTo(false);
      connect(fresh);
      fresh.resume().catch(() => {});
    };

    // Heard: what tops the worklet's queue up to its mark; unheard: what real time has consumed.
    out.due = () => {
      update();
      if (!out.on) return Math.max(0, heard() - out.rendered);
      const report = out.report;
      const unplayed = out.rendered - report.next;
      const played = Math.min(out.context.currentTime * out.rate - report.contextFrame, unplayed);
      return Math.max(0, Math.floor(QUEUE_SECONDS * out.rate - (unplayed - played)));
    };
    out.post = (at, count) => {
      const left = new Float32Array(count);
      const right = new Float32Array(count);
      const base = at >> 1;
      for (let i = 0; i < count; i++) {
        left[i] = HEAP16[base + 2 * i] / 32768;
        right[i] = HEAP16[base + 2 * i + 1] / 32768;
      }
      out.node.port.postMessage({ start: out.rendered, left, right }, [left.buffer, right.buffer]);
      out.rendered += count;
    };
    out.lead = () => Math.max(0, out.rendered - heard());
    out.close = () => {
      out.closing = true;
      const context = out.context;
      if (out.node) out.node.port.postMessage({ fadeOut: FADE_SECONDS });
      if (context) setTimeout(() => context.close().catch(() => {}), 1000 * FADE_SECONDS + 40);
    };
    Module.vxSoundOutput = out;

    // The page's context, made in the gesture that started the demo, fixes the mixer's rate.
    const context = Module.vxAudioContext || makeContext();
    if (context) {
      out.rate = context.sampleRate;
      connect(context);
      context.resume().catch(() => {});
    }
    return out.rate;
  },
  vx_web_audio_due: function () {
    return Module.vxSoundOutput.due();
  },
  // Asked right after vx_web_audio_due, whose look at the context it reports.
  vx_web_audio_heard: function () {
    return Module.vxSoundOutput.on ? 1 : 0;
  },
  vx_web_audio_post: function (at, count) {
    Module.vxSoundOutput.post(at, count);
  },
  vx_web_audio_skip: function (count) {
    Module.vxSoundOutput.rendered += count;
  },
  vx_web_audio_lead: function () {
    return Module.vxSoundOutput.lead();
  },
  vx_web_audio_close: function () {
    Module.vxSoundOutput.close();
  },
});
