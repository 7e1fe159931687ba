'use strict';
// The console's page: every call goes to the JSON API with the session cookie; calls that
// change something carry the anti-forgery header.
const $ = (id) => document.getElementById(id);
let offset = 0;
const pageSize = 50;
let timer = null;
let events = null;
let channelList = [];

async function api(path, options = {}) {
  const init = Object.assign({ credentials: 'same-origin', headers: {} }, options);
  if (init.method && init.method !== 'GET') init.headers['X-ORVA-Request'] = '1';
  const res = await fetch(path, init);
  if (res.status === 401) { showLogin(); throw new Error('Log in first.'); }
  const body = await res.json();
  if (!res.ok) throw new Error(body.error || res.statusText);
  return body;
}

function showLogin() {
  $('login').hidden = false; $('tabs').hidden = true; $('logout').hidden = true;
  document.querySelectorAll('main section').forEach((s) => { s.hidden = true; });
  if (timer) { clearInterval(timer); timer = null; }
  if (events) { events.close(); events = null; }
}

// Statuses, levels (ten times a second), log lines and finished recordings, while the page is open.
function listen() {
  if (events) return;
  events = new EventSource('/api/events');
  events.addEventListener('status', (e) => { channelList = JSON.parse(e.data); loadChannels(); });
  events.addEventListener('peaks', (e) => showPeaks(JSON.parse(e.data)));
  events.addEventListener('log', (e) => {
    const today = new Date().toLocaleDateString('sv');
    if (!$('log').hidden && $('logDate').value === today) $('logLines').textContent += `\n${JSON.parse(e.data)}`;
  });
  events.addEventListener('recording', () => { if (!$('recordings').hidden) loadRecordings(); });
}

function showPeaks(peaks) {
  const box = $('channelList');
  peaks.forEach((p, i) => {
    const bar = box.children[i] && box.children[i].querySelector('.meter div');
    if (bar) bar.style.width = `${Math.min(100, (100 * p) / 32768)}%`;
  });
}

function show(tab) {
  $('login').hidden = true; $('tabs').hidden = false; $('logout').hidden = false;
  document.querySelectorAll('nav button').forEach((b) => b.classList.toggle('on', b.dataset.tab === tab));
  document.querySelectorAll('main section').forEach((s) => { s.hidden = s.id !== tab; });
  if (timer) { clearInterval(timer); timer = null; }
  if (tab === 'channels') { loadChannels(); listen(); }
  if (tab === 'recordings') loadRecordings();
  if (tab === 'day') loadDay();
  if (tab === 'log') loadLog();
  if (tab === 'schedule') loadSchedule();
}

function text(tag, value, cls) {
  const e = document.createElement(tag);
  e.textContent = value;
  if (cls) e.className = cls;
  return e;
}

// A guarded stop asks for the password each time; the page keeps no typed password.
async function switchChannel(index, action, password) {
  const body = password === undefined ? {} : { password };
  try {
    await api(`/api/channels/${index}/${action}`, { method: 'POST', body: JSON.stringify(body) });
  } catch (e) {
    if (action === 'stop' && password === undefined && /password/.test(e.message)) {
      const p = prompt('Password');
      if (p !== null) return switchChannel(index, action, p);
    } else alert(e.message);
  }
  loadChannels();
}

async function loadChannels() {
  const list = await api('/api/channels');
  const box = $('channelList');
  if (box.children.length !== list.length) {
    box.textContent = '';
    for (const c of list) {
      const d = document.createElement('div');
      d.className = 'channel';
      d.append(text('h2', ''), text('div', '', 'status'));
      const m = document.createElement('div'); m.className = 'meter'; m.append(document.createElement('div'));
      const start = text('button', 'Start'); start.onclick = () => switchChannel(c.index, 'start');
      const stop = text('button', 'Stop'); stop.onclick = () => switchChannel(c.index, 'stop');
      const hear = text('button', 'Listen', 'listen'); hear.onclick = () => listenTo(c.index, hear);
      d.append(m, start, stop, hear);
      box.append(d);
    }
  }
  list.forEach((c, i) => {
    const d = box.children[i];
    d.querySelector('h2').textContent = `${c.name} (${c.device}, ${c.side})`;
    d.querySelector('.status').textContent = `${c.status} · ${c.mode}`;
    d.querySelector('.meter div').style.width = `${Math.min(100, (100 * c.peak) / 32768)}%`;
  });
}

// What the channel hears now, in the page's player; pressed again, it stops.
function listenTo(index, button) {
  const player = $('player');
  const live = `/api/channels/${index}/live`;
  const listening = player.getAttribute('src') === live;
  document.querySelectorAll('.channel .listen').forEach((b) => { b.textContent = 'Listen'; });
  if (listening) { player.pause(); player.removeAttribute('src'); player.load(); return; }
  player.src = live;
  button.textContent = 'Stop listening';
  // The stream ends when the device goes away or changes its rate; refused, it never starts.
  const ended = () => { if (player.getAttribute('src') === live) button.textContent = 'Listen'; };
  player.addEventListener('ended', ended, { once: true });
  player.play().catch(ended);
}

async function loadRecordings() {
  const q = new URLSearchParams({ offset, limit: pageSize });
  if ($('fChannel').value) q.set('channel', $('fChannel').value);
  if ($('fFrom').value) q.set('from', $('fFrom').value);
  if ($('fTo').value) q.set('to', $('fTo').value);
  const r = await api(`/api/recordings?${q}`);
  const rows = $('rows');
  rows.textContent = '';
  for (const row of r.rows) {
    const tr = document.createElement('tr');
    tr.append(text('td', row.channel), text('td', row.start.slice(0, 19).replace('T', ' ')), text('td', `${Math.round(row.duration)} s`),
      text('td', row.format), text('td', row.status));
    const td = document.createElement('td');
    const play = text('button', 'Play');
    play.onclick = () => { $('player').src = `/api/recordings/${encodeURIComponent(row.id)}/audio`; $('player').play(); };
    const a = text('a', 'Download'); a.href = `/api/recordings/${encodeURIComponent(row.id)}/audio`; a.download = row.id;
    td.append(play, ' ', a);
    tr.append(td);
    rows.append(tr);
  }
  $('page').textContent = r.total ? `${offset + 1}–${offset + r.rows.length} of ${r.total}` : 'No recordings';
  $('prev').disabled = offset === 0;
  $('next').disabled = offset + r.rows.length >= r.total;
}

async function loadLog() {
  if (!$('logDate').value) $('logDate').value = new Date().toLocaleDateString('sv');
  const r = await api(`/api/log?date=${$('logDate').value}`);
  $('logLines').textContent = r.lines.join('\n');
}

const dayNames = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'];

function input(type, value, label) {
  const e = document.createElement('input');
  e.type = type;
  if (type === 'checkbox') e.checked = value; else e.value = value;
  e.setAttribute('aria-label', label);
  return e;
}

function scheduleRow(entry) {
  const tr = document.createElement('tr');
  const channel = input('number', entry.channel, 'Channel'); channel.min = 0; channel.className = 'channel-index';
  const start = input('time', entry.start, 'Start'); start.step = 1;
  const stop = input('time', entry.stop, 'Stop'); stop.step = 1;
  const days = document.createElement('td');
  dayNames.forEach((n, i) => {
    const l = document.createElement('label');
    l.append(input('checkbox', (entry.days & (1 << i)) !== 0, n), n);
    days.append(l);
  });
  const remove = text('button', 'Remove'); remove.onclick = () => tr.remove();
  for (const e of [channel, start, stop]) { const td = document.createElement('td'); td.append(e); tr.append(td); }
  const last = document.createElement('td'); last.append(remove);
  tr.append(days, last);
  return tr;
}

async function loadSchedule() {
  const r = await api('/api/schedule');
  $('scheduleOn').checked = r.enabled;
  const rows = $('scheduleRows');
  rows.textContent = '';
  for (const e of r.entries) rows.append(scheduleRow(e));
  $('scheduleState').textContent = r.enabled ? 'The schedule is on.' : 'The schedule is off.';
}

async function saveSchedule() {
  const entries = [...$('scheduleRows').children].map((tr) => {
    const inputs = tr.querySelectorAll('input');
    let days = 0;
    [...inputs].slice(3).forEach((c, i) => { if (c.checked) days |= 1 << i; });
    return { channel: Number(inputs[0].value), start: inputs[1].value, stop: inputs[2].value, days };
  });
  try {
    await api('/api/schedule', { method: 'PUT', body: JSON.stringify({ enabled: $('scheduleOn').checked, entries }) });
    await loadSchedule();
    $('scheduleState').textContent = 'Saved.';
  } catch (e) {
    $('scheduleState').textContent = e.message;
  }
}

$('login').onsubmit = async (ev) => {
  ev.preventDefault();
  const body = {};
  if ($('token').value) body.token = $('token').value;
  if ($('password').value) body.password = $('password').value;
  const res = await fetch('/api/login', { method: 'POST', credentials: 'same-origin', body: JSON.stringify(body) });
  $('token').value = ''; $('password').value = '';
  if (res.ok) { $('loginError').textContent = ''; show('channels'); return; }
  const answer = await res.json().catch(() => ({}));
  $('loginError').textContent = answer.error || 'Wrong token or password.';
};
$('logout').onclick = async () => {
  try { await api('/api/logout', { method: 'POST' }); } catch (e) { /* the session is gone either way */ }
  showLogin();
};
document.querySelectorAll('nav button').forEach((b) => { b.onclick = () => show(b.dataset.tab); });
$('filters').onsubmit = (ev) => { ev.preventDefault(); offset = 0; loadRecordings(); };
$('prev').onclick = () => { offset = Math.max(0, offset - pageSize); loadRecordings(); };
$('next').onclick = () => { offset += pageSize; loadRecordings(); };
$('logDate').onchange = loadLog;
$('scheduleAdd').onclick = () => $('scheduleRows').append(scheduleRow({ channel: 0, start: '08:00:00', stop: '17:00:00', days: 127 }));
$('scheduleSave').onclick = saveSchedule;
api('/api/channels').then(() => show('channels')).catch(() => showLogin());
