// The formula renderer: MathJax's TeX input and SVG output over its DOM-less adaptor, with the
// one function the math engine calls.
import '@mathjax/src/js/input/tex/base/BaseConfiguration.js';
import '@mathjax/src/js/input/tex/ams/AmsConfiguration.js';
import '@mathjax/src/js/input/tex/newcommand/NewcommandConfiguration.js';
import '@mathjax/src/js/input/tex/noundefined/NoUndefinedConfiguration.js';
import '@mathjax/src/js/input/tex/configmacros/ConfigMacrosConfiguration.js';
import '@mathjax/src/js/input/tex/action/ActionConfiguration.js';
import '@mathjax/src/js/input/tex/amscd/AmsCdConfiguration.js';
import '@mathjax/src/js/input/tex/bbox/BboxConfiguration.js';
import '@mathjax/src/js/input/tex/boldsymbol/BoldsymbolConfiguration.js';
import '@mathjax/src/js/input/tex/braket/BraketConfiguration.js';
import '@mathjax/src/js/input/tex/bussproofs/BussproofsConfiguration.js';
import '@mathjax/src/js/input/tex/cancel/CancelConfiguration.js';
import '@mathjax/src/js/input/tex/cases/CasesConfiguration.js';
import '@mathjax/src/js/input/tex/centernot/CenternotConfiguration.js';
import '@mathjax/src/js/input/tex/color/ColorConfiguration.js';
import '@mathjax/src/js/input/tex/colortbl/ColortblConfiguration.js';
import '@mathjax/src/js/input/tex/empheq/EmpheqConfiguration.js';
import '@mathjax/src/js/input/tex/enclose/EncloseConfiguration.js';
import '@mathjax/src/js/input/tex/extpfeil/ExtpfeilConfiguration.js';
import '@mathjax/src/js/input/tex/gensymb/GensymbConfiguration.js';
import '@mathjax/src/js/input/tex/html/HtmlConfiguration.js';
import '@mathjax/src/js/input/tex/mathtools/MathtoolsConfiguration.js';
import '@mathjax/src/js/input/tex/mhchem/MhchemConfiguration.js';
import '@mathjax/src/js/input/tex/tagformat/TagFormatConfiguration.js';
import '@mathjax/src/js/input/tex/textcomp/TextcompConfiguration.js';
import '@mathjax/src/js/input/tex/unicode/UnicodeConfiguration.js';
import '@mathjax/src/js/input/tex/upgreek/UpgreekConfiguration.js';
import '@mathjax/src/js/input/tex/verb/VerbConfiguration.js';

import {MathJaxMhchemFontExtension} from '@mathjax/mathjax-mhchem-font-extension/js/svg.js';
import {MathJaxTexFont} from '@mathjax/mathjax-tex-font/js/svg.js';
import {LiteElement} from '@mathjax/src/js/adaptors/lite/Element.js';
import {liteAdaptor} from '@mathjax/src/js/adaptors/liteAdaptor.js';
import {RegisterHTMLHandler} from '@mathjax/src/js/handlers/html.js';
import {TeX} from '@mathjax/src/js/input/tex.js';
import {mathjax} from '@mathjax/src/js/mathjax.js';
import {SVG} from '@mathjax/src/js/output/svg.js';

// The action package listens for clicks on \toggle; a drawing takes none, and the DOM-less
// elements have no listeners to add.
LiteElement.prototype.addEventListener = function () {};

const adaptor = liteAdaptor();
RegisterHTMLHandler(adaptor);
MathJaxTexFont.addExtension(MathJaxMhchemFontExtension);

const tex = new TeX({
    packages: [
        'base',      'ams',        'newcommand', 'noundefined', 'configmacros', 'action',  'amscd',
        'bbox',      'boldsymbol', 'braket',     'bussproofs',  'cancel',       'cases',   'centernot',
        'color',     'colortbl',   'empheq',     'enclose',     'extpfeil',     'gensymb', 'html',
        'mathtools', 'mhchem',     'tagformat',  'textcomp',    'unicode',      'upgreek', 'verb'
    ],
    // Package loading is not possible here: the commands take their argument and do nothing.
    macros: {RequirePackage: ['', 1], usepackage: ['', 1]},
    // Every TeX error becomes an exception, not an error mark inside the drawing.
    formatError: (jax, error) => {
        throw error;
    },
});
const svg = new SVG({fontData: MathJaxTexFont, fontCache: 'none', linebreaks: {inline: false}});
const html = mathjax.document('', {InputJax: tex, OutputJax: svg});

globalThis.tovuMath = function(source, display, em, ex, width) {
    try {
        const node = html.convert(String(source), {display: !!display, em, ex, containerWidth: width});
        // The svg element itself, serialized as XML: its attributes (the TeX in data-latex among
        // them) keep "<" and ">" escaped.
        return {svg: adaptor.serializeXML(adaptor.firstChild(node)), xHeight: svg.font.params.x_height};
    } catch (error) {
        return {error: String(error && error.message !== undefined ? error.message : error)};
    } finally {
        tex.parseOptions.tags.reset();
    }
};
