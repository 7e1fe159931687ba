'use strict';
// Drives the web console's page in Debian's chromium, as a person would: logs in through the
// address with the token, watches a channel's meter move while a tone plays into it, starts and
// stops the channel, filters the recordings, plays one and seeks in it, reads the log and the
// schedule, and looks at the page at a phone's width. Screenshots go to the folder given.
// Usage: node page-test.cjs <console url> <token> <screenshot folder>
const { chromium } = require('playwright-core');
const path = require('path');

const [url, token, shots] = process.argv.slice(2);
const failures = [];
function check(ok, what) {
  if (!ok) failures.push(what);
}

async function shot(page, name) {
  await page.screenshot({ path: path.join(shots, `${name}.png`), fullPage: true });
}

async function main() {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'] });
  try {
    const page = await browser.newPage({ viewport: { width: 1100, height: 800 } });
    page.on('dialog', (d) => d.dismiss());
    // The address with the token logs in and drops it from the address bar.
    await page.goto(`${url}?token=${token}`);
    await page.waitForSelector('#channels:not([hidden]) .channel h2');
    check(!page.url().includes(token), `the token stays in the address: ${page.url()}`);
    const cookies = await page.context().cookies();
    check(cookies.some((c) => c.name === 'orva_session' && c.httpOnly && c.sameSite === 'Strict'), 'no HttpOnly SameSite=Strict session cookie');
    check((await page.evaluate(() => document.cookie)).indexOf('orva_session') < 0, 'the page script can read the session cookie');

    // The tone into the channel's source moves its meter.
    await page.waitForFunction(() => {
      const bar = document.querySelector('.channel .meter div');
      return bar && parseFloat(bar.style.width) > 5;
    }, null, { timeout: 15000 });
    await shot(page, 'channels');

    await page.click('.channel button:text("Start")');
    await page.waitForFunction(() => /Recording/.test(document.querySelector('.channel .status').textContent), null, { timeout: 15000 });
    await shot(page, 'channel-recording');
    await page.waitForTimeout(2000); // some seconds of audio in the recording
    await page.click('.channel button:text("Stop")');
    await page.waitForFunction(() => !/Recording/.test(document.querySelector('.channel .status').textContent), null, { timeout: 15000 });

    // Listen plays what the stopped channel's device hears now in the page's player, its time
    // moving on, until pressed again.
    await page.click('.channel button:text("Listen")');
    await page.waitForFunction(() => document.querySelector('#player').currentTime > 0.5, null, { timeout: 15000 });
    const heardFrom = await page.evaluate(() => document.querySelector('#player').currentTime);
    await page.waitForFunction((t) => document.querySelector('#player').currentTime > t + 1, heardFrom, { timeout: 15000 });
    check(await page.evaluate(() => document.querySelector('#player').error === null), 'the live stream reports an error');
    await page.click('.channel button:text("Stop listening")');
    check(await page.evaluate(() => document.querySelector('#player').paused), 'the player plays on after Stop listening');

    // The recordings: a filter that leaves none, then the channel's, then play and seek.
    await page.click('nav button[data-tab="recordings"]');
    await page.fill('#fChannel', 'No such channel');
    await page.click('#filters button');
    await page.waitForFunction(() => document.querySelector('#page').textContent === 'No recordings');
    await page.fill('#fChannel', 'Channel0');
    await page.click('#filters button');
    // Played once compressed ("Ready"); the filter asks again until then.
    for (let i = 0; i < 60; i++) {
      const ready = await page.evaluate(() => [...document.querySelectorAll('#rows tr td:nth-child(5)')].some((td) => td.textContent === 'Ready'));
      if (ready) break;
      await page.waitForTimeout(500);
      await page.click('#filters button');
    }
    check((await page.textContent('#page')).startsWith('1–1 of 1'), `the page counter says ${await page.textContent('#page')}`);
    await page.click('#rows tr button:text("Play")');
    await page.waitForFunction(() => document.querySelector('#player').duration > 1, null, { timeout: 15000 });
    await page.evaluate(() => { const p = document.querySelector('#player'); p.pause(); p.currentTime = 1; });
    await page.waitForFunction(() => { const p = document.querySelector('#player'); return !p.seeking && Math.abs(p.currentTime - 1) < 0.2; }, null, { timeout: 10000 });
    check(await page.evaluate(() => document.querySelector('#player').error === null), 'the player reports an error');
    await shot(page, 'recordings');

    // The day view: today's recordings of each channel as bars; a click plays that recording,
    // the IMA ADPCM one of the channel "Codec" too (the console decodes it for the browser).
    await page.click('nav button[data-tab="day"]');
    await page.waitForSelector('.day-row .day-bar');
    const dayChannels = await page.$$eval('.day-row > span', (s) => s.map((e) => e.textContent));
    check(dayChannels.includes('Channel0') && dayChannels.includes('Codec'), `the day view shows ${dayChannels}`);
    for (const name of ['Codec', 'Channel0']) {
      await page.click(`.day-row:has(> span:text-is("${name}")) .day-bar`);
      const played = await page.waitForFunction((id) => {
        const p = document.querySelector('#dayPlayer');
        return p.src.includes(id) && p.duration > 1 && p.currentTime > 0.3 && !p.paused && p.error === null;
      }, name === 'Codec' ? 'codec-today' : 'Channel0', { timeout: 15000 }).then(() => true, () => false);
      check(played, `a click on ${name}'s bar does not play it`);
      if (name === 'Codec') await shot(page, 'day');
      await page.evaluate(() => document.querySelector('#dayPlayer').pause());
    }

    await page.click('nav button[data-tab="log"]');
    await page.waitForFunction(() => /Record complete: Channel0/.test(document.querySelector('#logLines').textContent), null, { timeout: 10000 });
    await shot(page, 'log');
    await page.click('nav button[data-tab="schedule"]');
    await page.waitForFunction(() => /schedule is (on|off)/.test(document.querySelector('#scheduleState').textContent));
    // An entry the recorder refuses is told, and one it takes is kept.
    await page.click('#scheduleAdd');
    await page.fill('#scheduleRows tr:last-child input[aria-label="Stop"]', '08:00:00');
    await page.click('#scheduleSave');
    await page.waitForFunction(() => /same/.test(document.querySelector('#scheduleState').textContent), null, { timeout: 10000 });
    await page.fill('#scheduleRows tr:last-child input[aria-label="Stop"]', '09:30:00');
    await page.uncheck('#scheduleRows tr:last-child input[aria-label="Sun"]');
    await page.check('#scheduleOn');
    await page.click('#scheduleSave');
    await page.waitForFunction(() => document.querySelector('#scheduleState').textContent === 'Saved.', null, { timeout: 10000 });
    const kept = await page.evaluate(() => fetch('/api/schedule').then((r) => r.json()));
    check(JSON.stringify(kept) === '{"enabled":true,"entries":[{"channel":0,"start":"08:00:00","stop":"09:30:00","days":63}]}',
      `the schedule kept is ${JSON.stringify(kept)}`);
    await shot(page, 'schedule');

    // A phone's width: nothing wider than the screen.
    await page.setViewportSize({ width: 375, height: 700 });
    await page.click('nav button[data-tab="channels"]');
    await page.waitForSelector('#channels:not([hidden]) .channel h2');
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    check(overflow <= 0, `the channels page is ${overflow} px wider than a phone`);
    await shot(page, 'phone-channels');
    await page.click('nav button[data-tab="recordings"]');
    await page.waitForSelector('#rows tr');
    const overflowRecordings = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    check(overflowRecordings <= 0, `the recordings page is ${overflowRecordings} px wider than a phone`);
    await shot(page, 'phone-recordings');
    await page.click('nav button[data-tab="day"]');
    await page.waitForSelector('.day-row .day-bar');
    const overflowDay = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    check(overflowDay <= 0, `the day view is ${overflowDay} px wider than a phone`);
    await shot(page, 'phone-day');

    // Another browser without the token gets the login form, and a wrong token stays out.
    const stranger = await browser.newPage();
    await stranger.goto(url);
    await stranger.waitForSelector('#login:not([hidden])');
    await stranger.fill('#token', 'wrong');
    await stranger.click('#login button');
    await stranger.waitForFunction(() => document.querySelector('#loginError').textContent !== '', null, { timeout: 15000 });
    check(await stranger.isHidden('#channels'), 'a wrong token shows the channels');
    await stranger.fill('#token', token);
    await stranger.click('#login button');
    await stranger.waitForSelector('#channels:not([hidden]) .channel h2');
    await shot(stranger, 'login');
    check((await stranger.inputValue('#token')) === '', 'the typed token stays in the form after login');
    check((await stranger.evaluate(() => sessionStorage.length)) === 0, 'the page keeps something in sessionStorage');
    // Log out ends the session: the form again, also after a reload.
    await stranger.click('#logout');
    await stranger.waitForSelector('#login:not([hidden])');
    check(await stranger.isHidden('#logout'), 'the logout button stays after logging out');
    await stranger.reload();
    await stranger.waitForSelector('#login:not([hidden])');
    await shot(stranger, 'logged-out');
  } finally {
    await browser.close();
  }
}

main().then(
  () => {
    for (const f of failures) console.error(`FAILED: ${f}`);
    process.exit(failures.length ? 1 : 0);
  },
  (e) => {
    console.error(`FAILED: ${e.stack || e}`);
    process.exit(1);
  },
);
