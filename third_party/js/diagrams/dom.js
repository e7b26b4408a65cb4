// A page for the diagram renderer: linkedom's document as window and document, with the layout
// answers a browser would give (text widths through the native measurer, boxes of shapes and
// groups, path lengths) computed here.
import './prelude.js';

import {parseHTML} from 'linkedom';

const g = globalThis;
const page = parseHTML('<!DOCTYPE html><html><head></head><body></body></html>');
const {window, document} = page;

// Text measurement: the native measurer when the engine provides it, else a rough guess. Widths
// are kept per style, size and text, so repeated labels do not cross into native code; the map
// is emptied once it holds more than 20,000.
const widths = new Map();
export function measure(text, size, style) {
    const key = style + '|' + size + '|' + text;
    const known = widths.get(key);
    if (known !== undefined) return known;
    const width = typeof g.__tovuMeasure === 'function' ? g.__tovuMeasure(String(text), size, style) :
                                                          String(text).length * size * 0.6;
    if (widths.size > 20000) widths.clear();
    widths.set(key, width);
    return width;
}

function styleValue(element, name) {
    for (let e = element; e && e.getAttribute; e = e.parentNode) {
        const inline = e.getAttribute('style');
        if (inline) {
            const match = new RegExp('(?:^|;)\\s*' + name + '\\s*:\\s*([^;]+)').exec(inline);
            if (match) return match[1].trim();
        }
        const attribute = e.getAttribute(name);
        if (attribute) return attribute;
    }
    return null;
}

export function fontOf(element) {
    const sizeText = styleValue(element, 'font-size');
    let size = 16;
    if (sizeText) {
        const n = parseFloat(sizeText);
        if (Number.isFinite(n)) size = /em$/.test(sizeText) ? n * 16 : n;
    }
    const weight = styleValue(element, 'font-weight') || 'normal';
    const family = styleValue(element, 'font-family') || '';
    const italic = (styleValue(element, 'font-style') || '') === 'italic';
    let style = 0;
    if (weight === 'bold' || weight === 'bolder' || Number(weight) > 599) style |= 1;
    if (italic) style |= 2;
    if (/mono/.test(family)) style |= 4;
    return {size, style};
}

function textWidth(element) {
    const {size, style} = fontOf(element);
    return measure(element.textContent || '', size, style);
}

function number(element, name) {
    const n = parseFloat(element.getAttribute(name));
    return Number.isFinite(n) ? n : 0;
}

function translation(element) {
    const transform = element.getAttribute && element.getAttribute('transform');
    if (!transform) return [0, 0];
    const match = /translate\(\s*([-\d.e]+)[\s,]*([-\d.e]+)?\s*\)/.exec(transform);
    return match ? [parseFloat(match[1]) || 0, parseFloat(match[2]) || 0] : [0, 0];
}

function pathPoints(d) {
    const points = [];
    const tokens = String(d || '').match(/[a-zA-Z]|[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?/g) || [];
    let i = 0, command = '', x = 0, y = 0, sx = 0, sy = 0;
    const next = () => parseFloat(tokens[i++]);
    while (i < tokens.length) {
        if (/[a-zA-Z]/.test(tokens[i])) command = tokens[i++];
        const rel = command === command.toLowerCase();
        const ox = rel ? x : 0, oy = rel ? y : 0;
        switch (command.toUpperCase()) {
            case 'M':
                x = ox + next();
                y = oy + next();
                sx = x;
                sy = y;
                points.push([x, y, true]);
                command = rel ? 'l' : 'L';
                break;
            case 'L':
                x = ox + next();
                y = oy + next();
                points.push([x, y]);
                break;
            case 'H':
                x = ox + next();
                points.push([x, y]);
                break;
            case 'V':
                y = oy + next();
                points.push([x, y]);
                break;
            case 'C': {
                const p = [x, y, ox + next(), oy + next(), ox + next(), oy + next(), ox + next(), oy + next()];
                for (let k = 1; k <= 8; ++k) {
                    const t = k / 8, u = 1 - t;
                    points.push([
                        u * u * u * p[0] + 3 * u * u * t * p[2] + 3 * u * t * t * p[4] + t * t * t * p[6],
                        u * u * u * p[1] + 3 * u * u * t * p[3] + 3 * u * t * t * p[5] + t * t * t * p[7]
                    ]);
                }
                x = p[6];
                y = p[7];
                break;
            }
            case 'S':
            case 'Q': {
                next();
                next();
                x = ox + next();
                y = oy + next();
                points.push([x, y]);
                break;
            }
            case 'T':
                x = ox + next();
                y = oy + next();
                points.push([x, y]);
                break;
            case 'A':
                next();
                next();
                next();
                next();
                next();
                x = ox + next();
                y = oy + next();
                points.push([x, y]);
                break;
            case 'Z':
                x = sx;
                y = sy;
                points.push([x, y]);
                break;
            default:
                i++;
        }
    }
    return points.filter((p) => Number.isFinite(p[0]) && Number.isFinite(p[1]));
}

function pathLength(d) {
    const points = pathPoints(d);
    let length = 0;
    for (let k = 1; k < points.length; ++k) {
        if (points[k][2]) continue;
        length += Math.hypot(points[k][0] - points[k - 1][0], points[k][1] - points[k - 1][1]);
    }
    return length;
}

function unionBox(boxes) {
    const real = boxes.filter((b) => b && (b.width > 0 || b.height > 0));
    if (!real.length) return {x: 0, y: 0, width: 0, height: 0};
    const x0 = Math.min(...real.map((b) => b.x)), y0 = Math.min(...real.map((b) => b.y));
    const x1 = Math.max(...real.map((b) => b.x + b.width)), y1 = Math.max(...real.map((b) => b.y + b.height));
    return {x: x0, y: y0, width: x1 - x0, height: y1 - y0};
}

function lengthOf(text, size) {
    if (text === null || text === undefined || text === '') return null;
    const n = parseFloat(text);
    if (!Number.isFinite(n)) return null;
    return /em\s*$/.test(String(text)) ? n * size : n;
}

// The lines a text element shows, as a browser would place them: each tspan that moves (x, y,
// dx or dy) starts a line at its baseline; text without such tspans is one line.
function textLines(element) {
    const size = fontOf(element).size;
    let x = (lengthOf(element.getAttribute('x'), size) ?? 0) + (lengthOf(element.getAttribute('dx'), size) ?? 0);
    let y = (lengthOf(element.getAttribute('y'), size) ?? 0) + (lengthOf(element.getAttribute('dy'), size) ?? 0);
    const anchor = styleValue(element, 'text-anchor') || 'start';
    const lines = [];
    const walk = (parent) => {
        for (const span of [...parent.children].filter((c) => c.localName === 'tspan')) {
            const spanSize = fontOf(span).size;
            const ownX = lengthOf(span.getAttribute('x'), spanSize), ownY = lengthOf(span.getAttribute('y'), spanSize);
            const dx = lengthOf(span.getAttribute('dx'), spanSize), dy = lengthOf(span.getAttribute('dy'), spanSize);
            if (ownX !== null || ownY !== null || dx !== null || dy !== null) {
                if (ownX !== null) x = ownX;
                if (ownY !== null) y = ownY;
                x += dx ?? 0;
                y += dy ?? 0;
                lines.push({x, y, width: textWidth(span), size: spanSize, anchor});
            } else {
                walk(span);
            }
        }
    };
    walk(element);
    if (!lines.length) lines.push({x, y, width: textWidth(element), size, anchor});
    return lines;
}

// The box of an element in its own coordinates (its children's transforms applied).
export function boxOf(element) {
    const name = (element.localName || element.tagName || '').toLowerCase();
    switch (name) {
        case 'text':
        case 'tspan':
            return unionBox(textLines(element).map((line) => {
                const left = line.anchor === 'middle' ? line.x - line.width / 2 :
                    line.anchor === 'end'             ? line.x - line.width :
                                                        line.x;
                return {x: left, y: line.y - line.size * 0.93, width: line.width, height: line.size * 1.16};
            }));
        case 'rect':
            return {
                x: number(element, 'x'),
                y: number(element, 'y'),
                width: number(element, 'width'),
                height: number(element, 'height')
            };
        case 'circle': {
            const r = number(element, 'r');
            return {x: number(element, 'cx') - r, y: number(element, 'cy') - r, width: 2 * r, height: 2 * r};
        }
        case 'ellipse': {
            const rx = number(element, 'rx'), ry = number(element, 'ry');
            return {x: number(element, 'cx') - rx, y: number(element, 'cy') - ry, width: 2 * rx, height: 2 * ry};
        }
        case 'line': {
            const x1 = number(element, 'x1'), y1 = number(element, 'y1'), x2 = number(element, 'x2'),
                  y2 = number(element, 'y2');
            return {x: Math.min(x1, x2), y: Math.min(y1, y2), width: Math.abs(x2 - x1), height: Math.abs(y2 - y1)};
        }
        case 'path':
        case 'polygon':
        case 'polyline': {
            const points = name === 'path' ?
                pathPoints(element.getAttribute('d')) :
                (String(element.getAttribute('points') || '').match(/[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?/g) || [])
                    .map(Number)
                    .reduce((out, n, k, all) => (k % 2 ? out : out.concat([[n, all[k + 1]]])), []);
            if (!points.length) return {x: 0, y: 0, width: 0, height: 0};
            const xs = points.map((p) => p[0]), ys = points.map((p) => p[1]);
            const x0 = Math.min(...xs), y0 = Math.min(...ys);
            return {x: x0, y: y0, width: Math.max(...xs) - x0, height: Math.max(...ys) - y0};
        }
        case 'foreignobject':
            return {
                x: number(element, 'x'),
                y: number(element, 'y'),
                width: number(element, 'width'),
                height: number(element, 'height')
            };
        case 'style':
        case 'defs':
        case 'marker':
        case 'title':
        case 'desc':
            return {x: 0, y: 0, width: 0, height: 0};
        default: {
            const boxes = [...(element.children || [])].map((child) => {
                const box = boxOf(child);
                const [dx, dy] = translation(child);
                return {x: box.x + dx, y: box.y + dy, width: box.width, height: box.height};
            });
            return unionBox(boxes);
        }
    }
}

const Element = window.Element;
const proto = (window.SVGElement || Element).prototype;
// Nothing is laid out as a page here: every element measures as a hidden one does, 0 by 0 (the
// mind map's graph library sizes its hidden container so).
for (const name of ['clientWidth', 'clientHeight', 'offsetWidth', 'offsetHeight', 'scrollWidth', 'scrollHeight']) {
    if (!(name in Element.prototype)) Object.defineProperty(Element.prototype, name, {get() { return 0; }});
}
for (const target of [Element.prototype, proto]) {
    target.getBBox = function() { return boxOf(this); };
    target.getComputedTextLength = function() { return textWidth(this); };
    target.getTotalLength = function() { return pathLength(this.getAttribute('d')); };
    target.getPointAtLength = function(distance) {
        const points = pathPoints(this.getAttribute('d'));
        if (!points.length) return {x: 0, y: 0};
        let left = distance;
        for (let k = 1; k < points.length; ++k) {
            const step = Math.hypot(points[k][0] - points[k - 1][0], points[k][1] - points[k - 1][1]);
            if (step >= left && step > 0) {
                const t = left / step;
                return {
                    x: points[k - 1][0] + t * (points[k][0] - points[k - 1][0]),
                    y: points[k - 1][1] + t * (points[k][1] - points[k - 1][1])
                };
            }
            left -= step;
        }
        const last = points[points.length - 1];
        return {x: last[0], y: last[1]};
    };
    target.getBoundingClientRect = function() {
        const b = boxOf(this);
        return {
            x: b.x,
            y: b.y,
            width: b.width,
            height: b.height,
            left: b.x,
            top: b.y,
            right: b.x + b.width,
            bottom: b.y + b.height
        };
    };
}

// A canvas whose 2D context measures text like the rest.
const canvasContext = {
    font: '16px sans-serif',
    measureText(text) {
        const match = /(\d+(?:\.\d+)?)px/.exec(this.font);
        const size = match ? parseFloat(match[1]) : 16;
        const style =
            (/bold/.test(this.font) ? 1 : 0) | (/italic/.test(this.font) ? 2 : 0) | (/mono/.test(this.font) ? 4 : 0);
        const width = measure(text, size, style);
        return {
            width,
            actualBoundingBoxAscent: size * 0.8,
            actualBoundingBoxDescent: size * 0.2,
            fontBoundingBoxAscent: size * 0.93,
            fontBoundingBoxDescent: size * 0.23
        };
    },
    fillText() {},
    strokeText() {},
    fillRect() {},
    clearRect() {},
    save() {},
    restore() {},
    scale() {},
    translate() {},
    beginPath() {},
    moveTo() {},
    lineTo() {},
    stroke() {},
    fill() {},
    arc() {},
    closePath() {},
};
const createElement = document.createElement.bind(document);
document.createElement = function(name, ...rest) {
    const element = createElement(name, ...rest);
    if (String(name).toLowerCase() === 'canvas') element.getContext = () => canvasContext;
    return element;
};

// A rule of a constructed sheet: its text, and a style declaration scripts fill in (C4 sets its
// label fonts so). Nothing here reads them: the adapter styles through the <style> elements.
function styleRule(text) {
    const properties = new Map();
    return {
        cssText: String(text),
        style: {
            setProperty(name, value) { properties.set(String(name), String(value)); },
            getPropertyValue(name) { return properties.get(String(name)) || ''; },
            removeProperty(name) {
                const value = properties.get(String(name)) || '';
                properties.delete(String(name));
                return value;
            },
        },
    };
}

class CSSStyleSheet {
    constructor() { this.cssRules = []; }
    insertRule(rule, index = 0) {
        this.cssRules.splice(index, 0, styleRule(rule));
        return index;
    }
    deleteRule(index) { this.cssRules.splice(index, 1); }
    replaceSync(text) { this.cssRules = [styleRule(text)]; }
    replace(text) {
        this.replaceSync(text);
        return Promise.resolve(this);
    }
}

// Lengths of the box a page would compute as 0px when nothing sets them (graph libraries subtract
// a container's padding from its size); anything else unset reads as ''.
const boxLength = /^(padding|margin)(-(top|right|bottom|left))?$|^border(-(top|right|bottom|left))?-width$/;
window.getComputedStyle = window.getComputedStyle || ((element) => {
                              const read = (name) => styleValue(element, name) || (boxLength.test(name) ? '0px' : '');
                              return new Proxy({getPropertyValue: read}, {
                                  get(target, key) {
                                      if (key in target) return target[key];
                                      if (typeof key !== 'string') return undefined;
                                      return read(key.replace(/[A-Z]/g, (c) => '-' + c.toLowerCase()));
                                  },
                              });
                          });
window.requestAnimationFrame = g.requestAnimationFrame;
window.cancelAnimationFrame = g.cancelAnimationFrame;
window.setTimeout = g.setTimeout;
window.clearTimeout = g.clearTimeout;
window.CSSStyleSheet = CSSStyleSheet;
// A screen as large as a desktop's: C4 limits its width to the available one.
window.screen = window.screen || {width: 1920, height: 1080, availWidth: 1920, availHeight: 1080};
window.devicePixelRatio = 1;
window.location =
    window.location || {href: 'about:blank', protocol: 'about:', host: '', hostname: '', search: '', hash: ''};
window.addEventListener = window.addEventListener || (() => {});
window.matchMedia = () =>
    ({matches: false, addListener() {}, removeListener() {}, addEventListener() {}, removeEventListener() {}});

const exposed = [
    'window',
    'document',
    'navigator',
    'Node',
    'Element',
    'HTMLElement',
    'SVGElement',
    'DOMParser',
    'Text',
    'DocumentFragment',
    'Event',
    'CustomEvent',
    'HTMLTemplateElement',
    'NodeFilter',
    'HTMLFormElement',
    'NamedNodeMap',
    'HTMLScriptElement',
    'Comment',
    'Document',
    'MutationObserver',
    'getComputedStyle',
    'CSSStyleSheet',
    'screen'
];
for (const name of exposed) {
    if (name === 'window') {
        g.window = window;
        continue;
    }
    if (!(name in g) && window[name] !== undefined) g[name] = window[name];
}
// Which colours a page would take, for a script that asks CSS.supports("color", …) (the sequence
// diagram's boxes): the functional forms, hex and the named colours.
const namedColors = new Set(
    ('aliceblue antiquewhite aqua aquamarine azure beige bisque black blanchedalmond blue blueviolet brown burlywood cadetblue chartreuse chocolate coral cornflowerblue cornsilk crimson cyan darkblue darkcyan darkgoldenrod darkgray darkgreen darkgrey darkkhaki darkmagenta darkolivegreen darkorange darkorchid darkred darksalmon darkseagreen darkslateblue darkslategray darkslategrey darkturquoise darkviolet deeppink deepskyblue dimgray dimgrey dodgerblue firebrick floralwhite forestgreen fuchsia gainsboro ghostwhite gold goldenrod gray green greenyellow grey honeydew hotpink indianred indigo ivory khaki lavender lavenderblush lawngreen lemonchiffon lightblue lightcoral lightcyan lightgoldenrodyellow lightgray lightgreen lightgrey lightpink lightsalmon lightseagreen lightskyblue lightslategray lightslategrey lightsteelblue lightyellow lime limegreen linen magenta maroon mediumaquamarine mediumblue mediumorchid mediumpurple mediumseagreen mediumslateblue mediumspringgreen mediumturquoise mediumvioletred midnightblue mintcream mistyrose moccasin navajowhite navy oldlace olive olivedrab orange orangered orchid palegoldenrod palegreen paleturquoise palevioletred papayawhip peachpuff peru pink plum powderblue purple rebeccapurple red rosybrown royalblue saddlebrown salmon sandybrown seagreen seashell sienna silver skyblue slateblue slategray slategrey snow springgreen steelblue tan teal thistle tomato turquoise violet wheat white whitesmoke yellow yellowgreen transparent currentcolor').split(' '));
if (!window.CSS) {
    window.CSS = {
        supports(property, value) {
            if (String(property).toLowerCase() !== 'color') return false;
            const text = String(value).trim().toLowerCase();
            return namedColors.has(text) || /^#([0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/.test(text) ||
                /^(rgba?|hsla?)\s*\([^()]*\)$/.test(text);
        },
    };
}
g.document = document;
g.navigator = g.navigator || {userAgent: 'Tovu', platform: 'Linux', language: 'en'};
g.self = g;

export {window, document};
