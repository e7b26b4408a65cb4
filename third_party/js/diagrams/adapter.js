// Turns Mermaid's SVG into the subset the drawing parser reads: every element's computed style
// written into its style attribute (the parser reads no style sheets), the palette colours as
// theme references, text placed by numeric baselines, markers drawn where they are used, and
// what the parser cannot draw (filters, foreign objects) turned into plain shapes and text.
import {fontOf, window} from './dom.js';

const skippedPseudo = /:(?!not\()[a-z-]+(\(|\b)/i;

// The style sheet's rules: [{selector, specificity, declarations: [[name, value, important]]}].
function rulesOf(css) {
    const rules = [];
    let text = css.replace(/\/\*[\s\S]*?\*\//g, '');
    // At-rules with blocks (keyframes, media) hold nothing for a still picture.
    for (;;) {
        const at = text.search(/@[a-z-]+[^{;]*\{/i);
        if (at < 0) break;
        let depth = 0, end = at;
        for (; end < text.length; ++end) {
            if (text[end] === '{')
                ++depth;
            else if (text[end] === '}' && --depth === 0)
                break;
        }
        text = text.slice(0, at) + text.slice(end + 1);
    }
    const pattern = /([^{}]+)\{([^{}]*)\}/g;
    let order = 0;
    for (let match; (match = pattern.exec(text));) {
        const declarations = [];
        for (const piece of match[2].split(';')) {
            const colon = piece.indexOf(':');
            if (colon < 0) continue;
            let value = piece.slice(colon + 1).trim();
            const important = /!\s*important$/i.test(value);
            if (important) value = value.replace(/!\s*important$/i, '').trim();
            declarations.push([piece.slice(0, colon).trim().toLowerCase(), value, important]);
        }
        for (const selector of splitSelectors(match[1])) {
            if (!selector || skippedPseudo.test(selector.replace(/:not\([^)]*\)/g, ''))) continue;
            rules.push({selector, specificity: specificity(selector), order: order++, declarations});
        }
    }
    return rules;
}

function splitSelectors(text) {
    const out = [];
    let depth = 0, start = 0;
    for (let i = 0; i < text.length; ++i) {
        if (text[i] === '(')
            ++depth;
        else if (text[i] === ')')
            --depth;
        else if (text[i] === ',' && depth === 0) {
            out.push(text.slice(start, i).trim());
            start = i + 1;
        }
    }
    out.push(text.slice(start).trim());
    return out;
}

function specificity(selector) {
    const plain = selector.replace(/:not\(([^)]*)\)/g, ' $1 ');
    const ids = (plain.match(/#[\w-]+/g) || []).length;
    const classes = (plain.match(/\.[\w-]+|\[[^\]]*\]/g) || []).length;
    const types = (plain.replace(/#[\w-]+|\.[\w-]+|\[[^\]]*\]/g, ' ').match(/(^|[\s>+~])[a-zA-Z][\w-]*/g) || []).length;
    return ids * 10000 + classes * 100 + types;
}

function declarationsOf(style) {
    const out = [];
    for (const piece of String(style || '').split(';')) {
        const colon = piece.indexOf(':');
        if (colon < 0) continue;
        let value = piece.slice(colon + 1).trim();
        const important = /!\s*important$/i.test(value);
        if (important) value = value.replace(/!\s*important$/i, '').trim();
        out.push([piece.slice(0, colon).trim().toLowerCase(), value, important]);
    }
    return out;
}

function hslToHex(text) {
    return text.replace(
        /hsla?\(\s*([-\d.]+)(?:deg)?[\s,]+([-\d.]+)%[\s,]+([-\d.]+)%(?:[\s,/]+([-\d.]+)(%?))?\s*\)/g,
        (all, h, s, l, a, percent) => {
            h = ((parseFloat(h) % 360) + 360) % 360 / 360;
            s = parseFloat(s) / 100;
            l = parseFloat(l) / 100;
            const q = l < 0.5 ? l * (1 + s) : l + s - l * s, p = 2 * l - q;
            const channel = (t) => {
                t = (t + 1) % 1;
                const v = t < 1 / 6 ? p + (q - p) * 6 * t :
                    t < 1 / 2       ? q :
                    t < 2 / 3       ? p + (q - p) * (2 / 3 - t) * 6 :
                                      p;
                return Math.round(v * 255);
            };
            const rgb = [channel(h + 1 / 3), channel(h), channel(h - 1 / 3)];
            if (a === undefined) return 'rgb(' + rgb.join(', ') + ')';
            const alpha = percent ? parseFloat(a) / 100 : parseFloat(a);
            return 'rgba(' + rgb.join(', ') + ', ' + alpha + ')';
        });
}

// Writes the palette colours of fill and stroke as theme references.
function themed(value, palette) {
    let out = hslToHex(value);
    const trimmed = out.trim().toLowerCase();
    for (const [name, colour] of palette) {
        if (trimmed === colour) return 'var(--zezu-' + name + ', ' + colour + ')';
    }
    const rgb = /^rgb\(\s*(\d+)[\s,]+(\d+)[\s,]+(\d+)\s*\)$/.exec(trimmed);
    if (rgb) {
        const hex = '#' + rgb.slice(1, 4).map((n) => Number(n).toString(16).padStart(2, '0')).join('');
        for (const [name, colour] of palette)
            if (hex === colour) return 'var(--zezu-' + name + ', ' + colour + ')';
    }
    return out;
}

const paintProperties = new Set(['fill', 'stroke']);
const kept = new Set([
    'fill', 'stroke', 'color', 'stroke-width', 'stroke-linecap', 'stroke-linejoin', 'stroke-dasharray', 'fill-opacity',
    'stroke-opacity', 'opacity', 'font-size', 'font-weight', 'font-style', 'font-family', 'text-anchor',
    'dominant-baseline', 'display', 'visibility'
]);

function inlineStyles(root, rules, palette) {
    for (const element of [root, ...root.querySelectorAll('*')]) {
        const matched = [];
        for (const rule of rules) {
            let hit = false;
            try {
                hit = element.matches(rule.selector);
            } catch {
                hit = false;
            }
            if (hit)
                for (const d of rule.declarations)
                    matched.push({d, important: d[2], specificity: rule.specificity, order: rule.order});
        }
        const own = declarationsOf(element.getAttribute('style'));
        own.forEach((d, k) => matched.push({d, important: d[2], specificity: 1e9, order: k}));
        matched.sort((a, b) => (a.important - b.important) || (a.specificity - b.specificity) || (a.order - b.order));
        const final = new Map();
        for (const {d} of matched) final.set(d[0], d[1]);
        const parts = [];
        for (const [name, value] of final) {
            if (!kept.has(name)) continue;
            parts.push(name + ': ' + (paintProperties.has(name) ? themed(value, palette) : hslToHex(value)));
        }
        for (const name of paintProperties) {
            const attribute = element.getAttribute(name);
            if (attribute) element.setAttribute(name, themed(attribute, palette));
        }
        if (parts.length)
            element.setAttribute('style', parts.join('; '));
        else
            element.removeAttribute('style');
    }
}

function length(text, fontSize) {
    if (text === null || text === undefined || text === '') return null;
    const n = parseFloat(text);
    if (!Number.isFinite(n)) return null;
    return /em\s*$/.test(String(text)) ? n * fontSize : n;
}

function baselineShift(element, fontSize) {
    let baseline = '';
    for (let e = element; e && e.getAttribute; e = e.parentNode) {
        const style = /dominant-baseline\s*:\s*([^;]+)/.exec(e.getAttribute('style') || '');
        baseline = (style && style[1].trim()) || e.getAttribute('dominant-baseline') || '';
        if (baseline) break;
        if (e.localName === 'text') break;
    }
    if (baseline === 'central' || baseline === 'middle') return fontSize * 0.35;
    if (baseline === 'hanging' || baseline === 'text-before-edge') return fontSize * 0.8;
    if (baseline === 'text-after-edge' || baseline === 'ideographic') return -fontSize * 0.2;
    return 0;
}

// Gives every text and tspan numeric x and y of its baseline, em, dx, dy and baselines resolved.
function placeText(root) {
    for (const text of root.querySelectorAll('text')) {
        const size = fontOf(text).size;
        let x = length(text.getAttribute('x'), size) ?? 0;
        let y = length(text.getAttribute('y'), size) ?? 0;
        x += length(text.getAttribute('dx'), size) ?? 0;
        y += length(text.getAttribute('dy'), size) ?? 0;
        const shift = baselineShift(text, size);
        text.setAttribute('x', String(x));
        text.setAttribute('y', String(y + shift));
        text.removeAttribute('dx');
        text.removeAttribute('dy');
        // A position waiting for the first characters after it: a tspan that only holds other
        // tspans hands its place down to the first of them, since the parser places runs by the
        // tspan that starts them.
        let carry = null;
        const hasOwnText = (node) => [...node.childNodes].some((c) => c.nodeType === 3 && c.textContent.trim() !== '');
        const walk = (parent) => {
            for (const span of [...parent.children].filter((c) => c.localName === 'tspan')) {
                const spanSize = fontOf(span).size;
                const ownX = length(span.getAttribute('x'), spanSize), ownY = length(span.getAttribute('y'), spanSize);
                const dx = length(span.getAttribute('dx'), spanSize), dy = length(span.getAttribute('dy'), spanSize);
                const moves = ownX !== null || ownY !== null || dx !== null || dy !== null;
                if (ownX !== null) x = ownX;
                if (ownY !== null) y = ownY;
                x += dx ?? 0;
                y += dy ?? 0;
                span.removeAttribute('dx');
                span.removeAttribute('dy');
                span.removeAttribute('x');
                span.removeAttribute('y');
                if (moves) carry = [x, y + baselineShift(span, spanSize)];
                if (carry && (hasOwnText(span) || !span.children.length)) {
                    span.setAttribute('x', String(carry[0]));
                    span.setAttribute('y', String(carry[1]));
                    carry = null;
                }
                walk(span);
            }
        };
        walk(text);
    }
}

function numberAttribute(element, name, fallback) {
    const n = parseFloat(element.getAttribute(name));
    return Number.isFinite(n) ? n : fallback;
}

// The end points and directions of a path for its markers.
function ends(d) {
    const tokens = String(d || '').match(/[a-zA-Z]|[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?/g) || [];
    const points = [];
    let i = 0, command = '', x = 0, y = 0;
    const counts = {M: 2, L: 2, H: 1, V: 1, C: 6, S: 4, Q: 4, T: 2, A: 7, Z: 0};
    while (i < tokens.length) {
        if (/[a-zA-Z]/.test(tokens[i])) command = tokens[i++];
        const upper = command.toUpperCase(), rel = command !== upper;
        const n = counts[upper];
        if (n === undefined) break;
        if (n === 0) {
            if (points.length) points.push(points[0]);
            continue;
        }
        const args = tokens.slice(i, i + n).map(Number);
        if (args.length < n || args.some((v) => !Number.isFinite(v))) break;
        i += n;
        const pairs = [];
        if (upper === 'H')
            pairs.push([rel ? x + args[0] : args[0], y]);
        else if (upper === 'V')
            pairs.push([x, rel ? y + args[0] : args[0]]);
        else if (upper === 'A')
            pairs.push([rel ? x + args[5] : args[5], rel ? y + args[6] : args[6]]);
        else
            for (let k = 0; k < n; k += 2)
                pairs.push([rel ? x + args[k] : args[k], rel ? y + args[k + 1] : args[k + 1]]);
        for (const p of pairs) points.push(p);
        [x, y] = pairs[pairs.length - 1];
        if (upper === 'M') command = rel ? 'l' : 'L';
    }
    const distinct = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1]) > 1e-6;
    if (points.length < 2) return null;
    const last = points[points.length - 1];
    let before = points.length - 2;
    while (before > 0 && !distinct(points[before], last)) --before;
    const first = points[0];
    let after = 1;
    while (after < points.length - 1 && !distinct(points[after], first)) ++after;
    return {
        start: first,
        startAngle: Math.atan2(points[after][1] - first[1], points[after][0] - first[0]) * 180 / Math.PI,
        end: last,
        endAngle: Math.atan2(last[1] - points[before][1], last[0] - points[before][0]) * 180 / Math.PI,
    };
}

// Draws each marker a path names at its end, turned along the path, then drops the markers.
function placeMarkers(root) {
    const doc = root.ownerDocument;
    const markers = new Map();
    for (const marker of root.querySelectorAll('marker')) markers.set(marker.getAttribute('id'), marker);
    const reference = (value) => {
        const match = /url\(\s*["']?#([^"')]+)["']?\s*\)/.exec(value || '');
        return match ? markers.get(match[1]) : undefined;
    };
    for (const path of root.querySelectorAll('path, line, polyline')) {
        const style = path.getAttribute('style') || '';
        const read = (name) => {
            const m = new RegExp('(?:^|;)\\s*' + name + '\\s*:\\s*([^;]+)').exec(style);
            return (m && m[1].trim()) || path.getAttribute(name);
        };
        let d = path.getAttribute('d');
        if (path.localName === 'line') {
            d = `M${path.getAttribute('x1') || 0} ${path.getAttribute('y1') || 0}L${path.getAttribute('x2') || 0} ${
                path.getAttribute('y2') || 0}`;
        } else if (path.localName === 'polyline') {
            d = 'M' + (path.getAttribute('points') || '');
        }
        const geometry = ends(d);
        if (!geometry) continue;
        const strokeWidth = parseFloat(read('stroke-width')) || 1;
        for (const [attribute, atEnd] of [['marker-start', false], ['marker-end', true]]) {
            const marker = reference(read(attribute));
            if (!marker) continue;
            const box = (marker.getAttribute('viewBox') || '').split(/[\s,]+/).map(Number);
            const width = numberAttribute(marker, 'markerWidth', 3),
                  height = numberAttribute(marker, 'markerHeight', 3);
            let scaleX = box.length === 4 && box[2] > 0 ? width / box[2] : 1;
            let scaleY = box.length === 4 && box[3] > 0 ? height / box[3] : 1;
            // A viewBox keeps its aspect unless told otherwise ("meet" by default): the marker
            // is scaled alike both ways, to fit its box or, with "slice", to fill it.
            const aspect = (marker.getAttribute('preserveAspectRatio') || '').trim();
            if (box.length === 4 && !/^none\b/.test(aspect)) {
                const fit = /\bslice\b/.test(aspect) ? Math.max(scaleX, scaleY) : Math.min(scaleX, scaleY);
                scaleX = scaleY = fit;
            }
            const units = marker.getAttribute('markerUnits') === 'userSpaceOnUse' ? 1 : strokeWidth;
            const orient = marker.getAttribute('orient') || '0';
            let angle = parseFloat(orient) || 0;
            if (orient === 'auto' || orient === 'auto-start-reverse') {
                angle = atEnd ? geometry.endAngle : geometry.startAngle;
                if (!atEnd && orient === 'auto-start-reverse') angle += 180;
            }
            const [px, py] = atEnd ? geometry.end : geometry.start;
            const group = doc.createElementNS('http://www.w3.org/2000/svg', 'g');
            const refX = numberAttribute(marker, 'refX', 0), refY = numberAttribute(marker, 'refY', 0);
            group.setAttribute(
                'transform',
                `translate(${px} ${py}) rotate(${angle}) scale(${units * scaleX} ${units * scaleY}) ` +
                    `translate(${- refX + (box.length === 4 ? -box[0] : 0) * 0} ${- refY})`);
            const markerStyle = marker.getAttribute('style');
            if (markerStyle) group.setAttribute('style', markerStyle);
            for (const child of marker.children) group.appendChild(child.cloneNode(true));
            path.parentNode.insertBefore(group, path.nextSibling);
        }
        path.removeAttribute('marker-start');
        path.removeAttribute('marker-end');
    }
    for (const marker of markers.values()) marker.remove();
}

// Foreign-object labels (HTML) become centred text.
function replaceForeignObjects(root) {
    const doc = root.ownerDocument;
    for (const object of [...root.querySelectorAll('foreignObject')]) {
        const width = numberAttribute(object, 'width', 0), height = numberAttribute(object, 'height', 0);
        const text = doc.createElementNS('http://www.w3.org/2000/svg', 'text');
        text.setAttribute('x', String(numberAttribute(object, 'x', 0) + width / 2));
        text.setAttribute('y', String(numberAttribute(object, 'y', 0) + height / 2 + 5.6));
        text.setAttribute('text-anchor', 'middle');
        text.textContent = (object.textContent || '').replace(/\s+/g, ' ').trim();
        object.parentNode.replaceChild(text, object);
    }
}

export function toZezuSVG(svg, roleColors) {
    const palette = Object.entries(roleColors).map(([name, colour]) => [name, colour.toLowerCase()]);
    const parsed = new window.DOMParser().parseFromString(svg, 'image/svg+xml');
    const root = parsed.documentElement;
    const css = [...root.querySelectorAll('style')].map((s) => s.textContent).join('\n');
    inlineStyles(root, rulesOf(css), palette);
    for (const style of [...root.querySelectorAll('style')]) style.remove();
    for (const filter of [...root.querySelectorAll('filter')]) filter.remove();
    for (const element of root.querySelectorAll('[filter]')) element.removeAttribute('filter');
    replaceForeignObjects(root);
    placeMarkers(root);
    // What only references draw (symbols, clip paths, masks) must not be drawn where it is defined.
    for (const unused of [...root.querySelectorAll('defs, symbol, clipPath, mask, pattern')]) unused.remove();
    // Hidden elements draw nothing.
    for (const element of [...root.querySelectorAll('*')]) {
        const style = element.getAttribute('style') || '';
        if (/(?:^|;)\s*display\s*:\s*none/.test(style) || element.getAttribute('display') === 'none') element.remove();
    }
    placeText(root);
    const box = (root.getAttribute('viewBox') || '').split(/[\s,]+/).map(Number);
    const width = box.length === 4 && box[2] > 0 ? box[2] : parseFloat(root.getAttribute('width')) || 0;
    const height = box.length === 4 && box[3] > 0 ? box[3] : parseFloat(root.getAttribute('height')) || 0;
    root.setAttribute('width', String(width));
    root.setAttribute('height', String(height));
    root.removeAttribute('style');
    return {svg: root.toString(), width, height};
}
