'use strict';
// The day view: each channel's recordings of the chosen day as bars on a 24-hour line; a click
// plays that recording. Uses app.js's $, api and text.
const daySeconds = 24 * 3600;

// Seconds after local midnight of the day from an ISO start ("2024-03-07T14:03:10+01:00"): the
// recorder's own wall-clock time, negative for a recording begun the day before.
function secondsIntoDay(iso, day) {
  const [date, time] = iso.slice(0, 19).split('T');
  const [h, m, s] = time.split(':').map(Number);
  const shift = (Date.parse(`${date}T00:00:00Z`) - Date.parse(`${day}T00:00:00Z`)) / 1000;
  return shift + h * 3600 + m * 60 + s;
}

function dayBefore(day) {
  return new Date(Date.parse(`${day}T12:00:00Z`) - daySeconds * 1000).toISOString().slice(0, 10);
}

function dayAfter(day) {
  return new Date(Date.parse(`${day}T12:00:00Z`) + daySeconds * 1000).toISOString().slice(0, 10);
}

// Every recording begun that day or the day before (which may reach into it), page by page.
async function recordingsAround(day) {
  const rows = [];
  for (let offset = 0; ; offset += 1000) {
    const q = new URLSearchParams({ from: dayBefore(day), to: dayAfter(day), offset, limit: 1000 });
    const r = await api(`/api/recordings?${q}`);
    rows.push(...r.rows);
    if (!r.rows.length || rows.length >= r.total) return rows;
  }
}

function dayBar(row, day) {
  const from = Math.max(0, secondsIntoDay(row.start, day));
  const to = Math.min(daySeconds, secondsIntoDay(row.start, day) + row.duration);
  if (to <= 0 || from >= daySeconds) return null;
  const bar = document.createElement('button');
  bar.className = 'day-bar';
  bar.style.left = `${(100 * from) / daySeconds}%`;
  bar.style.width = `${(100 * (to - from)) / daySeconds}%`;
  const label = `${row.channel} ${row.start.slice(11, 19)}, ${Math.round(row.duration)} s`;
  bar.title = label;
  bar.setAttribute('aria-label', label);
  bar.onclick = () => {
    document.querySelectorAll('.day-bar.playing').forEach((b) => b.classList.remove('playing'));
    bar.classList.add('playing');
    $('dayPlayer').src = `/api/recordings/${encodeURIComponent(row.id)}/audio`;
    $('dayPlayer').play();
  };
  return bar;
}

function dayRow(name, content) {
  const row = document.createElement('div');
  row.className = 'day-row';
  row.append(text('span', name), content);
  return row;
}

async function loadDay() {
  if (!$('dayDate').value) $('dayDate').value = new Date().toLocaleDateString('sv');
  const day = $('dayDate').value;
  const rows = await recordingsAround(day);
  const tracks = new Map();
  for (const row of rows) {
    const bar = dayBar(row, day);
    if (!bar) continue;
    if (!tracks.has(row.channel)) {
      const track = document.createElement('div');
      track.className = 'day-track';
      tracks.set(row.channel, track);
    }
    tracks.get(row.channel).append(bar);
  }
  const view = $('dayView');
  view.textContent = '';
  const scale = document.createElement('div');
  scale.className = 'day-scale';
  for (const h of [0, 6, 12, 18, 24]) {
    const mark = text('span', `${h}:00`);
    mark.style.left = `${(100 * h) / 24}%`;
    mark.style.transform = `translateX(-${(100 * h) / 24}%)`;
    scale.append(mark);
  }
  view.append(dayRow('', scale));
  for (const name of [...tracks.keys()].sort()) view.append(dayRow(name, tracks.get(name)));
  $('dayState').textContent = tracks.size ? '' : 'No recordings on this day.';
}

$('dayDate').onchange = loadDay;
