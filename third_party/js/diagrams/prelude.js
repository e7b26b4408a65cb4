// What a browser page gives scripts and a bare JavaScript context lacks. Timers run on a virtual
// clock that the engine advances: __pendingTimers() tells how many wait, __runTimers() runs
// those due next and moves the clock to them.
const g = globalThis;

const quiet = () => {};
g.console = g.console || {log: quiet, info: quiet, warn: quiet, error: quiet, debug: quiet, trace: quiet};
for (const name of ['log', 'info', 'warn', 'error', 'debug', 'trace']) {
    if (typeof g.console[name] !== 'function') g.console[name] = quiet;
}

g.queueMicrotask = g.queueMicrotask || ((job) => {
                       Promise.resolve().then(job);
                   });

const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
g.atob = g.atob || ((text) => {
             const clean = String(text).replace(/[^A-Za-z0-9+/]/g, '');
             let out = '', bits = 0, value = 0;
             for (const c of clean) {
                 value = (value << 6) | alphabet.indexOf(c);
                 bits += 6;
                 if (bits >= 8) {
                     bits -= 8;
                     out += String.fromCharCode((value >> bits) & 0xff);
                 }
             }
             return out;
         });
g.btoa = g.btoa || ((text) => {
             let out = '';
             const s = String(text);
             for (let i = 0; i < s.length; i += 3) {
                 const n = (s.charCodeAt(i) << 16) | ((s.charCodeAt(i + 1) || 0) << 8) | (s.charCodeAt(i + 2) || 0);
                 out += alphabet[(n >> 18) & 63] + alphabet[(n >> 12) & 63] +
                     (i + 1 < s.length ? alphabet[(n >> 6) & 63] : '=') + (i + 2 < s.length ? alphabet[n & 63] : '=');
             }
             return out;
         });

if (!g.TextEncoder) {
    g.TextEncoder = class TextEncoder {
        get encoding() { return 'utf-8'; }
        encode(text = '') {
            const bytes = unescape(encodeURIComponent(String(text)));
            const out = new Uint8Array(bytes.length);
            for (let i = 0; i < bytes.length; ++i) out[i] = bytes.charCodeAt(i);
            return out;
        }
    };
}
if (!g.TextDecoder) {
    g.TextDecoder = class TextDecoder {
        decode(bytes) {
            if (!bytes) return '';
            let s = '';
            const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes.buffer || bytes);
            for (const b of view) s += String.fromCharCode(b);
            try {
                return decodeURIComponent(escape(s));
            } catch {
                return s;
            }
        }
    };
}

// Maps and Sets are kept: the renderer clones configuration that holds them.
g.structuredClone = g.structuredClone || function clone(value, seen = new Map()) {
    if (value === null || typeof value !== 'object') return value;
    if (seen.has(value)) return seen.get(value);
    let out;
    if (value instanceof Date) return new Date(value.getTime());
    if (value instanceof RegExp) return new RegExp(value.source, value.flags);
    if (value instanceof Map) {
        out = new Map();
        seen.set(value, out);
        for (const [k, v] of value) out.set(clone(k, seen), clone(v, seen));
        return out;
    }
    if (value instanceof Set) {
        out = new Set();
        seen.set(value, out);
        for (const v of value) out.add(clone(v, seen));
        return out;
    }
    out = Array.isArray(value) ? [] : {};
    seen.set(value, out);
    for (const key of Object.keys(value)) out[key] = clone(value[key], seen);
    return out;
};

// Grouping that newer engines have and older ones lack (the use case diagram groups with it).
if (!Object.groupBy) {
    Object.groupBy = (items, key) => {
        const out = Object.create(null);
        let index = 0;
        for (const item of items) {
            const name = key(item, index++);
            (out[name] = out[name] || []).push(item);
        }
        return out;
    };
}
if (!Map.groupBy) {
    Map.groupBy = (items, key) => {
        const out = new Map();
        let index = 0;
        for (const item of items) {
            const name = key(item, index++);
            if (!out.has(name)) out.set(name, []);
            out.get(name).push(item);
        }
        return out;
    };
}

// Timers on a virtual clock.
let now = 0, nextId = 1;
const timers = new Map();
g.setTimeout = (callback, delay = 0, ...args) => {
    const id = nextId++;
    timers.set(id, {at: now + Math.max(0, Number(delay) || 0), callback, args, every: 0, order: id});
    return id;
};
g.setInterval = (callback, delay = 0, ...args) => {
    const id = g.setTimeout(callback, delay, ...args);
    timers.get(id).every = Math.max(1, Number(delay) || 0);
    return id;
};
g.clearTimeout = g.clearInterval = (id) => {
    timers.delete(id);
};
g.setImmediate = (callback, ...args) => g.setTimeout(callback, 0, ...args);
g.__pendingTimers = () => timers.size;
g.__runTimers = () => {
    if (!timers.size) return 0;
    let at = Infinity;
    for (const t of timers.values()) at = Math.min(at, t.at);
    now = at;
    const due = [...timers.entries()].filter(([, t]) => t.at <= at).sort((a, b) => a[1].order - b[1].order);
    for (const [id, t] of due) {
        if (t.every) {
            t.at = now + t.every;
        } else {
            timers.delete(id);
        }
        try {
            t.callback(...t.args);
        } catch (error) {
            g.console.error(error);
        }
    }
    return due.length;
};
g.__resetTimers = () => {
    timers.clear();
};
const start = Date.now();
g.performance = g.performance || {now: () => now + (Date.now() - start) * 0};
// Animation frames never come: nothing here is animated.
g.requestAnimationFrame = () => 0;
g.cancelAnimationFrame = quiet;
