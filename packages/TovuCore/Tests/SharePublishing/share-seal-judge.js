// An independent reader and writer of sealed share objects, written from the object layout alone:
// nonce (12 bytes) ‖ ciphertext ‖ tag (16 bytes), AES-256-GCM under the share key (unpadded
// base64url), with the additional data "<host>/share/1/object/<n>". WebCrypto and Buffer only.
//
//   node share-seal-judge.js open <folder>   reads job.json {host, key, items: [{file, object}],
//                                            encode: [hex…]} and writes results.json {opened:
//                                            [sha256 hex or null…], encoded: [base64url…]}
//   node share-seal-judge.js seal <folder>   reads job.json {host, key, items: [{file, object,
//                                            size}]} and writes <file>.plain and <file>.sealed
//   node share-seal-judge.js view <folder>   reads job.json {host, base, link} and, as a browser
//                                            viewer of the web link would, fetches the share and
//                                            prints {note, pictures: [{path, type, sha256}]}
const fs = require('fs');
const path = require('path');
const {subtle, getRandomValues, createHash} = require('crypto');

const [mode, folder] = process.argv.slice(2);
const job = JSON.parse(fs.readFileSync(path.join(folder, 'job.json'), 'utf8'));
const additionalData = (object) => new TextEncoder().encode(job.host + '/share/1/object/' + object);

async function view() {
    const link = new URL(job.link);
    const id = link.pathname.split('/')[2];
    const key =
        await subtle.importKey('raw', Buffer.from(link.hash.slice(1), 'base64url'), 'AES-GCM', false, ['decrypt']);
    const get = async (path) => {
        const response = await fetch(job.base + '/shares/' + id + path);
        if (response.status !== 200) throw new Error('status ' + response.status);
        return Buffer.from(await response.arrayBuffer());
    };
    const open = async (n) => {
        const sealed = await get('/objects/' + n);
        const iv = sealed.subarray(0, 12);
        return Buffer.from(
            await subtle.decrypt({name: 'AES-GCM', iv, additionalData: additionalData(n)}, key, sealed.subarray(12)));
    };
    const info = JSON.parse((await get('')).toString('utf8'));
    const manifest = JSON.parse((await open(0)).toString('utf8'));
    const noteEntry = manifest.files.find((file) => file.path === manifest.note);
    const pictures = [];
    for (const file of manifest.files) {
        if (file === noteEntry || file.object >= info.objects) continue;
        const bytes = await open(file.object);
        pictures.push({path: file.path, type: file.type, sha256: createHash('sha256').update(bytes).digest('hex')});
    }
    console.log(JSON.stringify({note: (await open(noteEntry.object)).toString('utf8'), pictures}));
}

async function main() {
    if (mode === 'view') return view();
    const key =
        await subtle.importKey('raw', Buffer.from(job.key, 'base64url'), 'AES-GCM', false, ['encrypt', 'decrypt']);
    if (mode === 'open') {
        const opened = [];
        for (const item of job.items) {
            const sealed = fs.readFileSync(path.join(folder, item.file));
            try {
                if (sealed.length < 28) throw new Error('short');
                const plain = await subtle.decrypt(
                    {
                        name: 'AES-GCM',
                        iv: sealed.subarray(0, 12),
                        additionalData: additionalData(item.object),
                        tagLength: 128
                    },
                    key, sealed.subarray(12));
                opened.push(createHash('sha256').update(Buffer.from(plain)).digest('hex'));
            } catch (error) {
                opened.push(null);
            }
        }
        const encoded = (job.encode || []).map((hex) => Buffer.from(hex, 'hex').toString('base64url'));
        fs.writeFileSync(path.join(folder, 'results.json'), JSON.stringify({opened, encoded}));
    } else if (mode === 'seal') {
        for (const item of job.items) {
            const plain = Buffer.alloc(item.size);
            for (let at = 0; at < plain.length; at += 65536)
                getRandomValues(plain.subarray(at, Math.min(at + 65536, plain.length)));
            const nonce = getRandomValues(new Uint8Array(12));
            const sealed = await subtle.encrypt(
                {name: 'AES-GCM', iv: nonce, additionalData: additionalData(item.object)}, key, plain);
            fs.writeFileSync(path.join(folder, item.file + '.plain'), plain);
            fs.writeFileSync(
                path.join(folder, item.file + '.sealed'), Buffer.concat([Buffer.from(nonce), Buffer.from(sealed)]));
        }
    }
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
