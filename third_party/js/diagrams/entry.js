// The diagram renderer: Mermaid on a page of linkedom, answering through zezu.render and the
// engine's entry __tovuRender.
import './prelude.js';

import {toZezuSVG} from './adapter.js';
import {document} from './dom.js';

// Mermaid is loaded on first use, after the page above exists: its sanitizer looks for a
// document as it loads, whatever order imports are written in.
let loaded = null;
const mermaidModule = () => (loaded = loaded || import('mermaid').then((module) => module.default));

// One colour per palette role; the adapter turns each into a theme reference.
export const roleColors = {
    bg: '#fefefe',
    fg: '#010101',
    muted: '#7a7a7b',
    line: '#333334',
    border: '#9a9a9b',
    surface: '#f3f3f4',
    'surface-alt': '#e8e8e9',
    accent: '#1a73e8',
};

let counter = 0;

async function render(source, options = {}) {
    const maxWidth = options.maxWidth > 0 ? options.maxWidth : 800;
    const mermaid = await mermaidModule();
    mermaid.initialize({
        startOnLoad: false,
        securityLevel: 'strict',
        htmlLabels: false,
        flowchart: {htmlLabels: false},
        deterministicIds: true,
        handDrawnSeed: 1,
        fontFamily: 'DejaVu Sans',
        theme: 'base',
        themeVariables: {
            background: roleColors.bg,
            primaryColor: roleColors.surface,
            primaryTextColor: roleColors.fg,
            primaryBorderColor: roleColors.border,
            lineColor: roleColors.line,
            secondaryColor: roleColors['surface-alt'],
            tertiaryColor: roleColors.bg,
            textColor: roleColors.fg,
            mainBkg: roleColors.surface,
            nodeBorder: roleColors.border,
            clusterBkg: roleColors['surface-alt'],
            clusterBorder: roleColors.border,
            titleColor: roleColors.fg,
            edgeLabelBackground: roleColors.bg,
            noteBkgColor: roleColors['surface-alt'],
            noteTextColor: roleColors.fg,
            noteBorderColor: roleColors.border,
            actorBkg: roleColors.surface,
            actorBorder: roleColors.border,
            actorTextColor: roleColors.fg,
            actorLineColor: roleColors.muted,
            signalColor: roleColors.line,
            signalTextColor: roleColors.fg,
            labelTextColor: roleColors.fg,
            loopTextColor: roleColors.fg,
            pieStrokeColor: roleColors.border,
            pieOuterStrokeColor: roleColors.border,
            pieTitleTextColor: roleColors.fg,
            pieSectionTextColor: roleColors.fg,
            pieLegendTextColor: roleColors.fg,
            fontFamily: 'DejaVu Sans',
        },
        gantt: {useWidth: maxWidth},
    });
    const id = 'zezu' + counter++;
    const {svg} = await mermaid.render(id, String(source));
    for (const leftover of document.querySelectorAll('[id^="d' + id + '"], #' + id)) leftover.remove();
    const answer = toZezuSVG(svg, roleColors);
    // A judge of the adapter compares its answer with what Mermaid drew.
    if (globalThis.__tovuKeepMermaidSVG) answer.mermaidSVG = svg;
    return answer;
}

// The engine's entry: starts a render and leaves its answer in __tovuResult.
globalThis.__tovuRender = function(source, maxWidth) {
    globalThis.__tovuResult = undefined;
    render(source, {maxWidth})
        .then(
            (answer) => {
                globalThis.__tovuResult = answer;
            },
            (error) => {
                let message = String(error && error.message !== undefined ? error.message : error);
                const line = errorLine(error, String(source));
                if (line > 0) message += ' (line ' + line + ')';
                globalThis.__tovuResult = {error: message};
            });
};

// The source line an error belongs to, counted from the start of the source (front matter included).
function errorLine(error, source) {
    let line = 0;
    if (error && error.hash && error.hash.loc && error.hash.loc.first_line)
        line = error.hash.loc.first_line;
    else if (error && error.hash && error.hash.line !== undefined)
        line = error.hash.line + 1;
    else if (error && error.token && error.token.startLine)
        line = error.token.startLine;
    if (line > 0) {
        const front = /^---\s*\n[\s\S]*?\n---\s*\n/.exec(source);
        if (front) line += front[0].split('\n').length - 1;
    }
    return line;
}

globalThis.zezu = {render};
