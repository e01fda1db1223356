// The page's sound on the browser's audio thread (src/platform/audio/web_audio.js loads it by
// URL, from beside the page). It plays the mixer's frames, which come by message from the page's
// thread, their buffers transferred, so that nothing is shared and the page needs no special
// headers from its host. In their place it can play what comes in at its input (a track of the
// visitor's own) or nothing at all (while the microphone is listened to); either way what comes
// in goes back to the page, as it is heard, for the analysis.
const REPORT_FRAMES = 1024;
const HEARD_FRAMES = 1024;
const AUDIBLE = 0.01;

class VxOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.blocks = [];
    this.queued = 0;
    this.next = 0;          // the mixer's frame that goes out next
    this.primed = false;    // a block has come since the start or the last drop
    this.gap = 0;           // frames of silence so far for want of samples
    this.fade = -1;         // frames left of the fade-out; -1: none
    this.ended = false;
    this.sinceReport = 0;
    this.source = 'mixer';  // what is heard: 'mixer', 'input' or 'none' (the input only analysed)
    this.heard = null;      // the input's frames gathered for the page
    this.stats = { blocks: 0, maxGapMs: 0, lateBlocks: 0, audibleBlocks: 0 };
    this.port.onmessage = ({ data }) => this.receive(data);
  }

  receive(data) {
    if (data.drop) {
      this.blocks = [];
      this.queued = 0;
      this.primed = false;
      this.gap = 0;
    } else if (data.fadeOut) {
      this.fade = Math.round(data.fadeOut * sampleRate);
      this.fadeFrames = this.fade;
    } else if (data.source) {
      this.source = data.source;
      this.heard = null;
    } else if (!this.ended) {
      this.queue(data);
    }
  }

  queue(data) {
    if (this.queued === 0) this.next = data.start;
    if (this.gap > 0) this.stats.lateBlocks++;
    this.gap = 0;
    this.stats.blocks++;
    if (data.left.some(value => Math.abs(value) > AUDIBLE)) this.stats.audibleBlocks++;
    this.blocks.push({ left: data.left, right: data.right, at: 0 });
    this.queued += data.left.length;
    this.primed = true;
  }

  // Fills LEFT and RIGHT from the queue as far as it goes: the frames written.
  playQueue(left, right) {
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
    return i;
  }

  fadeOut(left, right) {
    const n = left.length;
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

  // Gathers the input's frames (silence where nothing is connected, mono on both sides) and
  // posts them to the page in blocks of HEARD_FRAMES.
  gatherInput(input, n) {
    const inLeft = input[0];
    const inRight = input[1] ?? input[0];
    const fresh = () => ({ left: new Float32Array(HEARD_FRAMES), right: new Float32Array(HEARD_FRAMES), at: 0 });
    let heard = this.heard ?? fresh();
    for (let k = 0; k < n; k++) {
      heard.left[heard.at] = inLeft ? inLeft[k] : 0;
      heard.right[heard.at] = inRight ? inRight[k] : 0;
      if (++heard.at === HEARD_FRAMES) {
        this.port.postMessage({ heard: { left: heard.left, right: heard.right } },
          [heard.left.buffer, heard.right.buffer]);
        heard = fresh();
      }
    }
    this.heard = heard;
  }

  process(inputs, outputs) {
    const [left, right] = outputs[0];
    const n = left.length;
    // The mixer's frames are taken as they would be played either way, so that its clock and
    // the reports stay what they are whatever is heard.
    const played = this.playQueue(left, right);
    if (this.source !== 'mixer') {
      const input = inputs[0] ?? [];
      this.gatherInput(input, n);
      const inLeft = this.source === 'input' ? input[0] : null;
      const inRight = this.source === 'input' ? input[1] ?? input[0] : null;
      for (let k = 0; k < n; k++) {
        left[k] = inLeft ? inLeft[k] : 0;
        right[k] = inRight ? inRight[k] : 0;
      }
    }
    if (this.fade >= 0) this.fadeOut(left, right);
    if (played < n && this.primed) {
      this.gap += n - played;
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
