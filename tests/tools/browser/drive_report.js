// Opens a review report in headless Chromium and does what a reviewer does: reads it with script
// off, then with script on ticks boxes, switches to blank pages only and copies a command. It
// prints what it saw, one fact a line (tab-separated), for the calling test to judge.
//   node drive_report.js REPORT.html [DOC:PAGE ...]   (DOC the section's id, PAGE a page number)
// Exits 77 when Chromium or puppeteer-core is missing.
'use strict';

const fs = require('fs');
const path = require('path');

const chromium = process.env.CHROMIUM || '/usr/bin/chromium';

function skip(why) {
  console.log('skip\t' + why);
  process.exit(77);
}

let puppeteer;
try {
  puppeteer = require('puppeteer-core');
} catch (e) {
  skip('puppeteer-core is not installed (npm ci in ' + __dirname + ')');
}
if (!fs.existsSync(chromium)) skip(chromium + ' is not installed');

const [report, ...clicks] = process.argv.slice(2);
if (!report) {
  console.error('usage: node drive_report.js REPORT.html [DOC:PAGE ...]');
  process.exit(2);
}
const url = 'file://' + path.resolve(report);

function say(...fields) {
  console.log(fields.join('\t'));
}

// Each section's command text, by section id.
function commands(page) {
  return page.$$eval('section.doc code.cmd', (codes) =>
    codes.map((c) => [c.closest('section').id, c.textContent]));
}

async function without_script(browser) {
  const page = await browser.newPage();
  await page.setJavaScriptEnabled(false);
  await page.goto(url, { waitUntil: 'load' });
  for (const [id, text] of await commands(page)) say('noscript.command', id, text);
  const marks = await page.$$eval('input.mark', (boxes) =>
    [boxes.filter((b) => b.disabled).length, boxes.length]);
  say('noscript.disabled', marks[0] + '/' + marks[1]);
  const copies = await page.$$eval('button.copy', (buttons) =>
    buttons.filter((b) => b.offsetParent !== null).length);
  say('noscript.copy_shown', copies);
  // The blank-only view is CSS alone.
  await page.click('label.view');
  say('noscript.blank_only', await shown(page));
  await page.close();
}

// How many tiles are shown, and how many of them are kept pages.
function shown(page) {
  return page.$$eval('figure.page', (figures) => {
    const seen = figures.filter((f) => f.offsetParent !== null);
    return seen.length + ' shown, ' + seen.filter((f) => f.classList.contains('kept')).length +
        ' kept';
  });
}

async function with_script(browser) {
  const context = browser.defaultBrowserContext();
  await context.overridePermissions(url,
    ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(url, { waitUntil: 'load' });
  await page.bringToFront();

  const pictures = await page.$$eval('img', async (images) => {
    let good = 0;
    for (const img of images) {
      try {
        await img.decode();
        if (img.naturalWidth > 0) good++;
      } catch (e) { /* counted as not decoded */ }
    }
    return good + '/' + images.length;
  });
  say('pictures', pictures);
  const checked = await page.$$eval('section.doc', (sections) => sections.map((s) =>
    [s.id, [...s.querySelectorAll('input.mark:checked')].map((b) => b.value).join(',')]));
  for (const [id, pages] of checked) say('checked', id, pages);
  for (const [id, text] of await commands(page)) say('command', id, text);

  for (const click of clicks) {
    const [doc, number] = click.split(':');
    await page.click('#' + doc + ' input.mark[value="' + number + '"]');
  }
  for (const [id, text] of await commands(page)) say('clicked.command', id, text);

  say('blank_only.before', await shown(page));
  await page.click('label.view');
  say('blank_only.after', await shown(page));
  await page.click('label.view');
  say('blank_only.again', await shown(page));

  await page.click('section.doc button.copy');
  await page.waitForFunction(() =>
    document.querySelector('section.doc button.copy').textContent !== 'copy');
  say('copy.button', await page.$eval('section.doc button.copy', (b) => b.textContent));
  say('clipboard', await page.evaluate(() => navigator.clipboard.readText()));
  say('errors', errors.length ? errors.join(' | ') : 'none');
  await page.close();
}

(async () => {
  const started = Date.now();
  const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    // CI runs as root, where Chromium's sandbox cannot start.
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  const launched = Date.now();
  try {
    await without_script(browser);
    await with_script(browser);
  } finally {
    await browser.close();
  }
  say('timing', 'launch ' + (launched - started) + ' ms, pages ' + (Date.now() - launched) + ' ms');
})().catch((e) => {
  console.error(e && e.stack ? e.stack : String(e));
  process.exit(1);
});
