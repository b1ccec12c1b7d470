import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EXIT_QUESTION_FAILED_WARNING } from './closeGuard';
import { installDesktopIntegration } from './desktopIntegration';
import { deferred, FakeHost, installFakeHost, removeFakeHost } from './fakeHost.testutil';

// A host whose window operations all succeed; the test decides how confirm_exit answers.
function windowHost(): FakeHost {
  return new FakeHost()
    .handle('window.current_monitor', () => null)
    .handle('window.close_response', () => null)
    .handle('open_external', () => null);
}

let host: FakeHost;
let remove: () => void;

beforeEach(() => {
  host = windowHost();
  installFakeHost(host);
});

afterEach(() => {
  remove?.();
  removeFakeHost();
  delete window.__qvPendingMutations;
  document.body.innerHTML = '';
  vi.restoreAllMocks();
});

// Sends a close request as the host does and waits for the page's answer.
async function requestClose(id: number): Promise<boolean> {
  host.emit('close-requested', { id });
  const answer = await vi.waitFor(() => {
    const found = host.callsOf('window.close_response').find((args) => args.id === id);
    if (!found) throw new Error(`no answer to close request ${id}`);
    return found;
  });
  return answer.allow as boolean;
}

describe('close guard', () => {
  it.each([
    { label: 'nothing pending', setup: () => {}, busy: false },
    { label: 'zero pending writes', setup: () => (window.__qvPendingMutations = 0), busy: false },
    { label: 'two pending writes', setup: () => (window.__qvPendingMutations = 2), busy: true },
    {
      label: 'an update lock',
      setup: () => (document.body.innerHTML = '<section><p data-update-lock="true">x</p></section>'),
      busy: true,
    },
    {
      label: 'an unsent draft',
      setup: () => (document.body.innerHTML = '<textarea data-unsent-draft="true"></textarea>'),
      busy: true,
    },
    {
      label: 'markers set to another value',
      setup: () =>
        (document.body.innerHTML =
          '<p data-update-lock="false"></p><p data-unsent-draft=""></p><p data-busy="true"></p>'),
      busy: false,
    },
  ])('with $label asks first: $busy', async ({ setup, busy }) => {
    host.handle('confirm_exit', () => false);
    setup();
    remove = installDesktopIntegration();

    expect(await requestClose(1)).toBe(!busy);
    expect(host.callsOf('confirm_exit')).toHaveLength(busy ? 1 : 0);
  });

  it('closes when the user agrees and stays open when not', async () => {
    const answers = [true, false];
    host.handle('confirm_exit', () => answers.shift());
    window.__qvPendingMutations = 1;
    remove = installDesktopIntegration();

    expect(await requestClose(1)).toBe(true);
    expect(await requestClose(2)).toBe(false);
  });

  it('refuses further requests while its question is open, and asks again afterwards', async () => {
    const question = deferred<boolean>();
    host.handle('confirm_exit', () => question.promise);
    window.__qvPendingMutations = 1;
    remove = installDesktopIntegration();

    host.emit('close-requested', { id: 1 });
    await vi.waitFor(() => expect(host.callsOf('confirm_exit')).toHaveLength(1));
    expect(await requestClose(2)).toBe(false);
    expect(host.callsOf('confirm_exit')).toHaveLength(1);

    question.resolve(false);
    expect(await requestClose(1)).toBe(false);

    host.handle('confirm_exit', () => true);
    expect(await requestClose(3)).toBe(true);
    expect(host.callsOf('confirm_exit')).toHaveLength(2);
  });

  it('lets the window close with a warning when the question cannot be asked', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    host.handle('confirm_exit', () => {
      throw new Error('无法打开退出确认');
    });
    window.__qvPendingMutations = 1;
    remove = installDesktopIntegration();

    expect(await requestClose(1)).toBe(true);
    expect(warn).toHaveBeenCalledWith(EXIT_QUESTION_FAILED_WARNING, '无法打开退出确认');
    // The flag was cleared: the next request asks again.
    host.handle('confirm_exit', () => false);
    expect(await requestClose(2)).toBe(false);
  });
});

describe('external links', () => {
  // Clicks `selector` and reports whether the page's own navigation was prevented.
  function click(selector: string): boolean {
    let prevented = false;
    const record = (event: Event) => {
      prevented = event.defaultPrevented;
      event.preventDefault(); // jsdom cannot navigate
    };
    window.addEventListener('click', record);
    const element = document.querySelector<HTMLElement>(selector);
    if (!element) throw new Error(`no ${selector} in the fixture`);
    element.click();
    window.removeEventListener('click', record);
    return prevented;
  }

  beforeEach(() => {
    document.body.innerHTML = `
      <a id="https" href="https://example.com/news?id=7"><span id="inner">news</span></a>
      <a id="upper" href="HTTPS://Example.com/Upper">upper</a>
      <a id="http" href="http://example.com/">http</a>
      <a id="local" href="#/market">local</a>
      <a id="relative" href="/index.html">relative</a>
      <a id="credentials" href="https://user:pw@example.com/">credentials</a>
      <map name="m"><area id="area" href="https://example.com/area" shape="rect" coords="0,0,1,1"></map>
      <a id="nohref">no address</a>`;
  });

  it.each([
    { selector: '#inner', intercepted: true, opened: 'https://example.com/news?id=7' },
    { selector: '#upper', intercepted: true, opened: 'https://example.com/Upper' },
    { selector: '#area', intercepted: true, opened: 'https://example.com/area' },
    // Intercepted so the page stays; the host is never asked for an address with credentials.
    { selector: '#credentials', intercepted: true, opened: null },
    { selector: '#http', intercepted: false, opened: null },
    { selector: '#local', intercepted: false, opened: null },
    { selector: '#relative', intercepted: false, opened: null },
    { selector: '#nohref', intercepted: false, opened: null },
  ])('a click on $selector: intercepted $intercepted', async ({ selector, intercepted, opened }) => {
    remove = installDesktopIntegration();
    expect(click(selector)).toBe(intercepted);
    // A later https click orders the calls: whatever the first click caused has happened by then.
    expect(click('#https')).toBe(true);
    await vi.waitFor(() => expect(host.callsOf('open_external').length).toBeGreaterThan(0));
    const expected = [...(opened ? [{ url: opened }] : []), { url: 'https://example.com/news?id=7' }];
    await vi.waitFor(() => expect(host.callsOf('open_external')).toEqual(expected));
  });

  it('hands window.open addresses to the browser and opens no window', async () => {
    remove = installDesktopIntegration();
    expect(window.open('https://example.com/popup')).toBeNull();
    window.open('javascript:alert(1)');
    window.open('https://example.com/second');
    await vi.waitFor(() =>
      expect(host.callsOf('open_external')).toEqual([
        { url: 'https://example.com/popup' },
        { url: 'https://example.com/second' },
      ]),
    );
  });

  it('removes the close guard, the link listener and the window.open replacement', () => {
    const originalOpen = window.open;
    remove = installDesktopIntegration();
    expect(host.listenerCount('close-requested')).toBe(1);
    remove();
    expect(host.listenerCount('close-requested')).toBe(0);
    expect(click('#https')).toBe(false);
    expect(window.open).toBe(originalOpen);
  });
});
