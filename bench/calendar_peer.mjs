// ical.js reading the same calendar file for the same interval as the device calendar does:
// read, parse, expand each recurring event (exceptions and moved instances related), keep what
// overlaps. Prints {"seconds": per pass, "count": occurrences of the last pass}.
// Occurrences that end before the interval are passed over without asking for their details,
// unless the event has exceptions.
//   node calendar_peer.mjs ICAL_JS FROM_UNIX TO_UNIX FILE PASSES
// Floating times are read in the process's zone (TZ).
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

const [icalPath, fromText, toText, file, passesText] = process.argv.slice(2);
const ICAL = (await import(pathToFileURL(icalPath).href)).default;
const from = Number(fromText), to = Number(toText), passes = Number(passesText);
const seconds = (time) => Math.round(time.toJSDate().getTime() / 1000);

function pass() {
  const root = new ICAL.Component(ICAL.parse(readFileSync(file, 'utf8')));
  for (const zone of root.getAllSubcomponents('vtimezone')) ICAL.TimezoneService.register(zone);
  const vevents = root.getAllSubcomponents('vevent');
  const exceptions = new Map();
  for (const v of vevents) {
    if (!v.hasProperty('recurrence-id')) continue;
    const uid = v.getFirstPropertyValue('uid');
    if (!exceptions.has(uid)) exceptions.set(uid, []);
    exceptions.get(uid).push(v);
  }
  let count = 0;
  const keep = (start, end) => {
    const s = seconds(start), e = seconds(end);
    if (s < to && (e > from || (e === s && s >= from))) count++;
  };
  for (const master of vevents) {
    if (master.hasProperty('recurrence-id')) continue;
    const event = new ICAL.Event(master);
    for (const exception of exceptions.get(event.uid) ?? []) event.relateException(new ICAL.Event(exception));
    if (!event.isRecurring()) {
      keep(event.startDate, event.endDate);
      continue;
    }
    // An occurrence that ends before the interval is passed over unless an exception moves it.
    const length = seconds(event.endDate) - seconds(event.startDate);
    const hasExceptions = Object.keys(event.exceptions).length > 0;
    const iterator = event.iterator();
    for (let next = iterator.next(), made = 0; next && made < 10000; next = iterator.next(), made++) {
      const start = seconds(next);
      if (start >= to) break;
      if (start + length <= from && !hasExceptions) continue;
      const details = event.getOccurrenceDetails(next);
      keep(details.startDate, details.endDate);
    }
  }
  return count;
}

// A pass over thousands of events runs long enough for the engine to warm up within it.
const started = process.hrtime.bigint();
let count = 0;
for (let i = 0; i < passes; i++) count = pass();
const elapsed = Number(process.hrtime.bigint() - started) / 1e9;
console.log(JSON.stringify({ seconds: elapsed / passes, count }));
