// Drives the sample dialer page in headless Chromium with the Ringlet extension loaded:
// refusal on a non-listed origin, register, call, DTMF, a busy second tab, hang up, the second
// tab taking the dialer once the first has left.
// Prints one JSON line with what it saw; screenshots go to SHOT_DIR.
'use strict';
const path = require('path');
const { chromium } = require('playwright-core');

const env = process.env;
const result = { steps: [] };
let lastPage = null;

function step(text) {
  result.steps.push(text);
  console.error('drive: ' + text);
}

async function codes(page) {
  return page.$$eval('#codes li', (items) => items.map((item) => Number(item.dataset.code)));
}

async function waitForCode(page, code, timeout) {
  await page.waitForSelector(`#codes li[data-code="${code}"]`, { timeout });
}

(async () => {
  const context = await chromium.launchPersistentContext(env.PROFILE, {
    executablePath: env.CHROMIUM || '/usr/bin/chromium',
    headless: false,  // --headless=new below: the mode in which extensions load
    args: ['--headless=new', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--no-first-run',
           `--disable-extensions-except=${env.EXT_DIR}`, `--load-extension=${env.EXT_DIR}`],
    ignoreDefaultArgs: ['--disable-extensions',
                        '--disable-component-extensions-with-background-pages'],
    viewport: { width: 900, height: 820 },
  });
  try {
    let [worker] = context.serviceWorkers();
    if (!worker) {
      worker = await context.waitForEvent('serviceworker', { timeout: 15000 });
    }
    result.extension = worker.url();
    step('extension loaded: ' + worker.url());

    const page = await context.newPage();
    result.console = [];
    page.on('console', (message) => result.console.push(message.text()));
    worker.on('console', (message) => result.console.push('worker: ' + message.text()));
    lastPage = page;
    await page.goto(env.OTHER_URL);
    await page.waitForLoadState('load');
    result.otherOriginHasDialhost = await page.evaluate(() => 'Dialhost' in window);
    result.otherOriginNotice = await page.textContent('#bridge');
    await page.screenshot({ path: path.join(env.SHOT_DIR, 'other-origin.png') });
    step('non-listed origin: Dialhost present = ' + result.otherOriginHasDialhost);

    await page.goto(env.PAGE_URL);
    await page.waitForFunction(() => /Dialer ready/.test(
        document.getElementById('bridge').textContent), null, { timeout: 15000 });
    result.ready = await page.textContent('#bridge');
    step('page ready: ' + result.ready);

    await page.fill('#proxy', env.PROXY);
    await page.fill('#user', env.USER_ID);
    await page.fill('#password', env.PASSWORD);
    await page.click('#register');
    await waitForCode(page, 203, 20000);
    step('registered');

    await page.fill('#number', env.CALLEE);
    await page.click('#call');
    await waitForCode(page, 8, 20000);
    step('connected');
    await page.click('#pad button[data-key="1"]');
    await page.click('#pad button[data-key="#"]');
    await page.waitForTimeout(1500);
    await page.screenshot({ path: path.join(env.SHOT_DIR, 'mid-call.png'), fullPage: true });
    step('tones sent, screenshot taken');

    // A second tab of the same page while the first controls the dialer.
    const second = await context.newPage();
    await second.goto(env.PAGE_URL);
    await second.waitForFunction(() => /busy/.test(
        document.getElementById('bridge').textContent), null, { timeout: 15000 });
    result.secondTab = await second.textContent('#bridge');
    await second.screenshot({ path: path.join(env.SHOT_DIR, 'second-tab.png') });
    step('second tab: ' + result.secondTab);

    await page.bringToFront();  // the second tab stays open, in the background
    await page.click('#hangup');
    await waitForCode(page, 1, 20000);
    await page.waitForTimeout(300);
    result.codes = await codes(page);
    result.property = await page.evaluate(() => window.Dialhost.nCallStatusCode());
    await page.screenshot({ path: path.join(env.SHOT_DIR, 'after-call.png'), fullPage: true });
    step('call ended; codes ' + result.codes.join(' '));
    await page.close();

    // The busy tab learns that the dialer is free once the first page has left, and takes it
    // with its next request.
    lastPage = second;
    await second.bringToFront();
    await second.waitForFunction(() => /free/.test(
        document.getElementById('bridge').textContent), null, { timeout: 15000 });
    result.secondTabFreed = await second.textContent('#bridge');
    // Its first request may still meet the first page's host ending (unregistering): a busy
    // reply then, as a user clicking once more would see; it is tried again for a while.
    result.secondTabVersion = await second.evaluate(async () => {
      for (let attempt = 0; ; ++attempt) {
        try {
          return await window.Dialhost.GetVersion();
        } catch (error) {
          if (attempt >= 40 || !/busy/.test(error.message)) {
            throw error;
          }
          await new Promise((resolve) => setTimeout(resolve, 250));
        }
      }
    });
    step('second tab after the first left: ' + result.secondTabVersion);
    await second.close();
  } catch (error) {
    result.error = String(error && error.stack || error);
    if (lastPage) {
      result.notice = await lastPage.textContent('#bridge').catch(() => null);
      result.hasDialhost = await lastPage.evaluate(() => 'Dialhost' in window).catch(() => null);
      result.codes = await codes(lastPage).catch(() => null);
      await lastPage.screenshot({ path: path.join(env.SHOT_DIR, 'failure.png') }).catch(() => {});
    }
  } finally {
    await context.close();
  }
  console.log(JSON.stringify(result));
})();
