import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { FakeHost, installFakeHost, removeFakeHost } from '../desktop/fakeHost.testutil';
import { DEMO_MAILBOX_REFRESH_MS, DemoMailbox } from './DemoMailbox';
import { demoMessages, loadDemoMailbox } from './demoMailbox';

const CREATED =
  '[demo] account created: email=demo@riduda.local password=riduda-demo-2024 invite_code=QVAB12';

describe('demo console lines', () => {
  it('keeps the account, picture answers and codes, newest first, and drops everything else', () => {
    const lines = [
      'origin=https://127.0.0.1:40123',
      'cert=/home/me/.local/share/ri-duda/demo-service/cert.pem',
      CREATED,
      '[service] mailbox=/home/me/.local/share/ri-duda/demo-service/mailbox.txt',
      '[captcha] captcha_id=k7 answer=0421',
      '[mail] 2026-05-01T08:00:00.000Z to=new@x.cn purpose=register code=123456',
      '[error] database is locked',
      '[account] registered new@x.cn',
      '[demo] account: email=demo@riduda.local (password as set at its first start)',
      '[captcha] captcha_id=k8 answer=12ab',
      '[mail] 2026-05-01T08:00:00.000Z to=new@x.cn purpose=login code=12345',
    ];
    expect(demoMessages(lines)).toEqual([
      { kind: 'account', email: 'demo@riduda.local', password: null },
      {
        kind: 'mail',
        time: '2026-05-01T08:00:00.000Z',
        to: 'new@x.cn',
        purpose: 'register',
        code: '123456',
      },
      { kind: 'picture', id: 'k7', answer: '0421' },
      { kind: 'account', email: 'demo@riduda.local', password: 'riduda-demo-2024' },
    ]);
  });
});

function installed(host: FakeHost): FakeHost {
  installFakeHost(host);
  return host;
}

describe('demo mailbox on the sign-in screen', () => {
  afterEach(() => {
    cleanup();
    removeFakeHost();
    vi.useRealTimers();
  });

  // Only the mailbox's refresh timer is faked: the bridge module loads as it does in the page.
  const fakeRefresh = () => vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
  const hostReads = (host: FakeHost) => host.calls.filter(({ name }) => name === 'demo_mailbox').length;

  it.each([
    [
      'a host without a demo service of its own',
      () => installed(new FakeHost().handle('demo_mailbox', () => null)),
    ],
    ['an older host without the command', () => installed(new FakeHost())],
    ['a malformed answer', () => installed(new FakeHost().handle('demo_mailbox', () => ({ lines: 'x' })))],
    ['a page outside the host', () => null],
  ])('is not offered for %s', async (_label, install) => {
    install();
    expect(await loadDemoMailbox()).toBeNull();
  });

  it('lists the account first, then the newest codes, and keeps reading while open', async () => {
    fakeRefresh();
    const lines = [CREATED, '[captcha] captcha_id=k1 answer=0421'];
    const host = installed(new FakeHost().handle('demo_mailbox', () => ({ lines: [...lines] })));
    render(<DemoMailbox />);
    fireEvent.click(await screen.findByRole('button', { name: '演示邮箱' }));
    const region = await screen.findByRole('region', { name: '演示邮箱' });
    const rows = () => [...region.querySelectorAll('li')].map((row) => row.dataset.kind);
    await waitFor(() => expect(rows()).toEqual(['account', 'picture']));
    expect(region.textContent).toContain('riduda-demo-2024');
    expect(region.textContent).toContain('0421');

    lines.push('[mail] 2026-05-01T08:00:00.000Z to=new@x.cn purpose=register code=654321');
    act(() => {
      vi.advanceTimersByTime(DEMO_MAILBOX_REFRESH_MS);
    });
    await waitFor(() => expect(rows()).toEqual(['account', 'mail', 'picture']));
    expect(region.textContent).toContain('654321');

    fireEvent.click(screen.getByRole('button', { name: '收起演示邮箱' }));
    await waitFor(() => expect(screen.queryByRole('region')).toBeNull());
    const readsWhenClosed = hostReads(host);
    act(() => {
      vi.advanceTimersByTime(DEMO_MAILBOX_REFRESH_MS * 5);
    });
    expect(hostReads(host)).toBe(readsWhenClosed);
  });
});
