// The occurrences ical.js finds in iCalendar files for an interval, one JSON line each, sorted:
//   node icaljs_events.mjs ICAL_JS FROM_UNIX TO_UNIX FILE...
// Floating times and all-day dates are read in the process's zone (TZ). An occurrence overlaps
// [from, to) as the calendar under test counts it: it starts before `to` and ends after `from`, or
// has no length and starts within.
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

const [icalPath, fromText, toText, ...files] = process.argv.slice(2);
const ICAL = (await import(pathToFileURL(icalPath).href)).default;
const from = Number(fromText), to = Number(toText);

const address = (value) => {
  if (typeof value !== 'string' || !/^mailto:/i.test(value)) return null;
  return value.trim().replace(/^mailto:/i, '').toLowerCase();
};
const seconds = (time) => Math.round(time.toJSDate().getTime() / 1000);

const lines = [];
for (const file of files) {
  const root = new ICAL.Component(ICAL.parse(readFileSync(file, 'utf8')));
  for (const zone of root.getAllSubcomponents('vtimezone')) ICAL.TimezoneService.register(zone);
  const vevents = root.getAllSubcomponents('vevent');
  const masters = vevents.filter((v) => !v.hasProperty('recurrence-id'));
  const exceptions = vevents.filter((v) => v.hasProperty('recurrence-id'));
  for (const master of masters) {
    const event = new ICAL.Event(master);
    for (const exception of exceptions) {
      if (exception.getFirstPropertyValue('uid') === event.uid) event.relateException(new ICAL.Event(exception));
    }
    const emit = (item, start, end) => {
      const s = seconds(start), e = seconds(end);
      if (!(s < to && (e > from || (e === s && s >= from)))) return;
      const people = item.component.getAllProperties('attendee').map((p) => address(p.getFirstValue()));
      const organizer = item.component.getFirstProperty('organizer');
      if (organizer) people.push(address(organizer.getFirstValue()));
      lines.push(JSON.stringify({ uid: item.uid, start: s, end: e, title: item.summary ?? 'Untitled event', addresses: people }));
    };
    if (!event.isRecurring()) {
      emit(event, event.startDate, event.endDate);
      continue;
    }
    const iterator = event.iterator();
    for (let next = iterator.next(), made = 0; next && made < 10000; next = iterator.next(), made++) {
      if (seconds(next) >= to) break;
      const details = event.getOccurrenceDetails(next);
      emit(details.item, details.startDate, details.endDate);
    }
  }
}
lines.sort();
for (const line of lines) console.log(line);
