// Node's WebCrypto sealing and opening the same bytes as the share seal does: AES-256-GCM with a
// fresh 12-byte nonce and the object's additional data. Prints {"seconds": CPU seconds per pass}.
//   node sharing_peer.mjs FILE PASSES
import { readFileSync } from 'node:fs';
import { webcrypto } from 'node:crypto';

const [file, passesText] = process.argv.slice(2);
const plain = readFileSync(file);
const passes = Number(passesText);
const key = await webcrypto.subtle.importKey('raw', webcrypto.getRandomValues(new Uint8Array(32)), 'AES-GCM', false,
                                             ['encrypt', 'decrypt']);
const additionalData = new TextEncoder().encode('share.tovu.app/share/1/object/2');
const started = process.cpuUsage();
for (let n = 0; n < passes; n++) {
  const iv = webcrypto.getRandomValues(new Uint8Array(12));
  const sealed = await webcrypto.subtle.encrypt({ name: 'AES-GCM', iv, additionalData }, key, plain);
  const opened = await webcrypto.subtle.decrypt({ name: 'AES-GCM', iv, additionalData }, key, sealed);
  if (opened.byteLength !== plain.length) throw new Error('round trip');
}
const used = process.cpuUsage(started);
console.log(JSON.stringify({ seconds: (used.user + used.system) / 1e6 / passes }));
