import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { ServiceError } from '../api/serviceError';
import { LoginVeru } from './LoginVeru';
import { OUTDATED_SERVICE_MESSAGE } from './LoginEmailFlow';

type Route = (body: Record<string, unknown>) => unknown;

const mocks = vi.hoisted(() => ({
  request: vi.fn(),
  setSessionToken: vi.fn(),
  setOwnerEmail: vi.fn(),
  openExternal: vi.fn(),
}));

vi.mock('../api/serviceClient', () => ({ request: mocks.request }));
vi.mock('./session', () => ({
  setSessionToken: mocks.setSessionToken,
  setOwnerEmail: mocks.setOwnerEmail,
}));
vi.mock('../desktop/externalLinks', () => ({ openExternal: mocks.openExternal }));
vi.mock('../net/serviceOrigin', () => ({ serviceOrigin: () => Promise.resolve('https://svc.test') }));

let routes: Record<string, Route>;
const calls = (path: string) =>
  mocks.request.mock.calls.filter(([p]) => p === path).map(([, options]) => options.body);

const CHALLENGE = {
  challenge_id: 'c1',
  requires_email_verification: true,
  expires_in: 300,
  resend_after: 60,
};

beforeEach(() => {
  vi.useFakeTimers();
  window.history.replaceState(null, '', '/');
  localStorage.clear();
  routes = {
    '/auth/captcha': () => ({ captcha_id: 'p1', image: 'data:image/png;base64,AA==' }),
    '/auth/login': () => CHALLENGE,
    '/auth/password-reset/start': () => CHALLENGE,
  };
  mocks.request.mockImplementation(async (path: string, options: { body?: Record<string, unknown> }) => {
    const route = routes[path];
    if (!route) throw new Error(`unexpected ${path}`);
    return route(options?.body ?? {});
  });
  mocks.setSessionToken.mockResolvedValue({ persisted: true });
});

afterEach(() => {
  cleanup();
  vi.clearAllMocks();
  vi.useRealTimers();
});

const advance = async (ms: number) => {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
};
const flush = () => advance(0);
const type = (label: string, value: string) =>
  fireEvent.input(screen.getByLabelText(label), { target: { value } });
const click = async (name: string) => {
  fireEvent.click(screen.queryByRole('button', { name }) ?? screen.getByRole('tab', { name }));
  await flush();
};
const alertText = () => screen.queryByRole('alert')?.textContent ?? '';

async function open(onAuthed = vi.fn()) {
  render(<LoginVeru onAuthed={onAuthed} />);
  await flush();
  return onAuthed;
}

async function credentials(email: string, password: string | null, picture: string, submit: string) {
  type('邮箱', email);
  if (password !== null) type('密码', password);
  type('图形验证码', picture);
  await click(submit);
}

describe('sign-in credentials step', () => {
  it.each([
    ['', '', '', '请输入正确的注册邮箱'],
    ['a@b', 'pw', '1234', '请输入正确的注册邮箱'],
    ['a@b.cn', '', '12', '请输入密码'],
    ['a@b.cn', 'pw', '12a4', '请输入图中的 4 位数字验证码'],
    ['a@b.cn', 'pw', '123', '请输入图中的 4 位数字验证码'],
  ])('%j / %j / %j → %s', async (email, password, picture, message) => {
    await open();
    await credentials(email, password, picture, '验证并获取登录验证码');
    expect(alertText()).toBe(message);
    expect(calls('/auth/login')).toEqual([]);
  });

  it.each([
    [{ ...CHALLENGE, challenge_id: undefined }, OUTDATED_SERVICE_MESSAGE],
    [{ ...CHALLENGE, requires_email_verification: false }, OUTDATED_SERVICE_MESSAGE],
    [{ ...CHALLENGE, requires_email_verification: 'true' }, OUTDATED_SERVICE_MESSAGE],
  ])('refuses the challenge %j', async (challenge, message) => {
    routes['/auth/login'] = () => challenge;
    await open();
    await credentials('a@b.cn', 'pw', '1234', '验证并获取登录验证码');
    expect(alertText()).toBe(message);
    expect(screen.queryByText('邮箱验证')).toBeNull();
    expect(calls('/auth/captcha')).toHaveLength(2);
  });

  it('shows the service error and loads a new picture', async () => {
    routes['/auth/login'] = () => {
      throw new ServiceError('邮箱或密码错误', { status: 400 });
    };
    await open();
    await credentials('a@b.cn', 'pw', '1234', '验证并获取登录验证码');
    expect(alertText()).toBe('邮箱或密码错误');
    expect(calls('/auth/captcha')).toHaveLength(2);
  });

  it.each([
    [
      'login',
      null,
      'Demo@RiDuda.Local ',
      'riduda-pw',
      '/auth/login',
      '验证码已发送至 de***@riduda.local，5 分钟内有效。请检查收件箱和垃圾邮件。',
    ],
    [
      'reset',
      '忘记密码？',
      'demo@riduda.local',
      null,
      '/auth/password-reset/start',
      '如果 de***@riduda.local 已注册，我们会发送重置密码验证码。请检查收件箱和垃圾邮件。',
    ],
  ])('%s: accepts a challenge and shows the code step', async (_mode, link, email, password, path, note) => {
    routes[path] = () => ({ ...CHALLENGE, resend_after: 0 });
    await open();
    if (link) await click(link);
    await credentials(email, password, '0042', link ? '获取重置密码验证码' : '验证并获取登录验证码');
    expect(calls(path)).toEqual([
      {
        flow: 'email-otp-v1',
        email: 'demo@riduda.local',
        password: password ?? '',
        captcha_id: 'p1',
        captcha: '0042',
      },
    ]);
    expect(screen.getByText(note)).toBeTruthy();
    expect(screen.getByText('验证码剩余 5:00')).toBeTruthy();
    expect(screen.getByText('60秒后可重发')).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByLabelText('邮箱验证码'));
  });
});

describe('sign-in code step', () => {
  async function codeStep(reset: boolean, challenge: object = CHALLENGE) {
    routes['/auth/login'] = () => challenge;
    routes['/auth/password-reset/start'] = () => challenge;
    const onAuthed = await open();
    if (reset) await click('忘记密码？');
    await credentials(
      'demo@riduda.local',
      reset ? null : 'pw',
      '1234',
      reset ? '获取重置密码验证码' : '验证并获取登录验证码',
    );
    return onAuthed;
  }

  it.each([
    [false, '12345', '', '', '请输入 6 位邮箱验证码'],
    [false, '12345a', '', '', '请输入 6 位邮箱验证码'],
    [true, '123456', 'short', 'short', '密码需 8–128 位'],
    [true, '123456', 'x'.repeat(129), 'x'.repeat(129), '密码需 8–128 位'],
    [true, '123456', 'long-enough', 'long-enougH', '两次输入的密码不一致'],
  ])('reset=%s code %j new %j/%j → %s', async (reset, code, next, confirm, message) => {
    await codeStep(reset);
    type('邮箱验证码', code);
    if (reset) {
      type('新密码', next);
      type('确认新密码', confirm);
    }
    await click(reset ? '确认重置密码' : '验证并登录');
    expect(alertText()).toBe(message);
    expect(calls(reset ? '/auth/password-reset/finish' : '/auth/login/verify')).toEqual([]);
  });

  it('signs in: waits for the token to be kept, then the owner e-mail, then authed', async () => {
    let kept: (value: { persisted: boolean }) => void = () => {};
    mocks.setSessionToken.mockReturnValue(new Promise((resolve) => (kept = resolve)));
    routes['/auth/login/verify'] = () => ({ token: 'tok', email: 'demo@riduda.local' });
    const onAuthed = await codeStep(false);
    type('邮箱验证码', '123456');
    await click('验证并登录');
    expect(calls('/auth/login/verify')).toEqual([
      { challenge_id: 'c1', code: '123456', new_password: '', confirm_password: '' },
    ]);
    expect(mocks.setSessionToken).toHaveBeenCalledWith('tok');
    expect(mocks.setOwnerEmail).not.toHaveBeenCalled();
    kept({ persisted: true });
    await flush();
    expect(mocks.setOwnerEmail).toHaveBeenCalledWith('demo@riduda.local');
    expect(onAuthed).toHaveBeenCalledTimes(1);
  });

  it.each([
    [() => ({ email: 'demo@riduda.local' }), '登录未完成，请重新验证'],
    [
      () => {
        throw new ServiceError('验证码错误或已过期', { status: 400 });
      },
      '验证码错误或已过期',
    ],
  ])('a failed verification shows %s and clears the code', async (answer, message) => {
    routes['/auth/login/verify'] = answer;
    const onAuthed = await codeStep(false);
    type('邮箱验证码', '123456');
    await click('验证并登录');
    expect(alertText()).toBe(message);
    expect(onAuthed).not.toHaveBeenCalled();
    if (message !== '登录未完成，请重新验证') {
      expect((screen.getByLabelText('邮箱验证码') as HTMLInputElement).value).toBe('');
      expect(document.activeElement).toBe(screen.getByLabelText('邮箱验证码'));
    }
  });

  it('a finished reset returns to the login credentials with a notice and a new picture', async () => {
    routes['/auth/password-reset/finish'] = () => ({});
    await codeStep(true);
    type('邮箱验证码', '654321');
    type('新密码', 'new-password-1');
    type('确认新密码', 'new-password-1');
    await click('确认重置密码');
    expect(calls('/auth/password-reset/finish')).toEqual([
      {
        challenge_id: 'c1',
        code: '654321',
        new_password: 'new-password-1',
        confirm_password: 'new-password-1',
      },
    ]);
    expect(screen.getByText('密码已重置，原有登录会话已失效，请使用新密码登录')).toBeTruthy();
    expect(screen.getByText('验证并获取登录验证码')).toBeTruthy();
    expect(calls('/auth/captcha')).toHaveLength(2);
  });

  it('counts the code time down and says when it may have expired', async () => {
    await codeStep(false, { ...CHALLENGE, expires_in: 2 });
    expect(screen.getByText('验证码剩余 0:02')).toBeTruthy();
    await advance(2_000);
    expect(screen.getByText('验证码可能已过期，请重新获取；最终以服务器验证为准。')).toBeTruthy();
  });

  it.each([
    [120, '120秒后可重发'],
    [0, '60秒后可重发'],
    [undefined, '60秒后可重发'],
  ])('a 429 on resend with retryAfter %s disables resend: %s', async (retryAfter, text) => {
    routes['/auth/login/resend'] = () => {
      throw new ServiceError('操作太频繁，稍后再试', { status: 429, retryAfter });
    };
    await codeStep(false, { ...CHALLENGE, resend_after: 3 });
    expect(screen.getByText('3秒后可重发')).toBeTruthy();
    await click('3秒后可重发');
    expect(calls('/auth/login/resend')).toEqual([]);
    await advance(3_000);
    await click('重新发送验证码');
    expect(calls('/auth/login/resend')).toEqual([{ challenge_id: 'c1' }]);
    expect(alertText()).toBe('操作太频繁，稍后再试');
    expect(screen.getByText(text)).toBeTruthy();
  });

  it('a successful resend accepts the new challenge', async () => {
    routes['/auth/login/resend'] = () => ({ ...CHALLENGE, challenge_id: 'c2', resend_after: 90 });
    routes['/auth/login/verify'] = () => ({ token: 'tok', email: 'demo@riduda.local' });
    await codeStep(false, { ...CHALLENGE, resend_after: 1 });
    await advance(1_000);
    await click('重新发送验证码');
    expect(screen.getByText('已请求重新发送，请使用最新一封邮件中的验证码')).toBeTruthy();
    expect(screen.getByText('90秒后可重发')).toBeTruthy();
    type('邮箱验证码', '123456');
    await click('验证并登录');
    expect(calls('/auth/login/verify')[0]).toMatchObject({ challenge_id: 'c2' });
  });

  it('leaving the sign-in flow aborts its running request', async () => {
    routes['/auth/login/verify'] = () => new Promise(() => {});
    await codeStep(false);
    type('邮箱验证码', '123456');
    await click('验证并登录');
    const options = mocks.request.mock.calls.find(([p]) => p === '/auth/login/verify')?.[1];
    expect(options.signal.aborted).toBe(false);
    expect(options.timeout).toBe(30_000);
    await click('注册');
    expect(options.signal.aborted).toBe(true);
  });
});

describe('registration', () => {
  const FIELDS = ['邮箱', '用户名（3-30 个字符）', '密码（8–128 位）', '确认密码', '验证码 · 60秒'] as const;
  const GOOD = ['New@Example.com', 'newbie', 'password-1', 'password-1', '123456'];

  async function openRegister(search = '?mode=register') {
    window.history.replaceState(null, '', `/index.html${search}`);
    return open();
  }

  function fill(values: readonly string[], agree = true) {
    FIELDS.forEach((label, index) => type(label, values[index] ?? ''));
    if (agree) fireEvent.change(screen.getByRole('checkbox'), { target: { checked: true } });
  }

  it.each([
    [0, 'a@b', '邮箱格式不正确'],
    [1, ' ab ', '用户名需要 3-30 个字符'],
    [1, 'x'.repeat(31), '用户名需要 3-30 个字符'],
    [2, 'short', '密码需 8–128 位'],
    [3, 'password-2', '两次输入的密码不一致'],
    [4, '12345', '请输入 6 位邮箱验证码'],
  ])('field %i = %j → %s', async (index, value, message) => {
    await openRegister();
    fill(GOOD.map((good, i) => (i === index ? value : good)));
    await click('注册');
    expect(alertText()).toBe(message);
    expect(calls('/auth/register')).toEqual([]);
  });

  it('checks the agreement last', async () => {
    await openRegister();
    fill(GOOD, false);
    await click('注册');
    expect(alertText()).toBe('请先勾选同意《用户协议》与《隐私政策》');
  });

  it('registers with the invitation upper-cased and signs in', async () => {
    routes['/auth/register'] = () => ({ token: 'tok' });
    const onAuthed = await openRegister();
    fill(GOOD);
    type('邀请码（选填）', ' qvabcdefgh ');
    await click('注册');
    expect(calls('/auth/register')).toEqual([
      {
        email: 'new@example.com',
        username: 'newbie',
        password: 'password-1',
        code: '123456',
        invite_code: 'QVABCDEFGH',
      },
    ]);
    expect(mocks.setSessionToken).toHaveBeenCalledWith('tok');
    expect(mocks.setOwnerEmail).toHaveBeenCalledWith('new@example.com');
    expect(onAuthed).toHaveBeenCalledTimes(1);
  });

  it.each([
    [new ServiceError('验证码错误或已过期', { status: 400 }), '邮箱验证码错误或已过期，请重新发送'],
    [new ServiceError('邮箱已注册', { status: 409 }), '邮箱已注册'],
    [new ServiceError(''), '注册失败'],
  ])('a failure %s is shown as %s', async (failure, message) => {
    routes['/auth/register'] = () => {
      throw failure;
    };
    const onAuthed = await openRegister();
    fill(GOOD);
    await click('注册');
    expect(alertText()).toBe(message);
    expect(onAuthed).not.toHaveBeenCalled();
  });

  it.each([
    ['', '1234', '请先填写正确的邮箱'],
    ['a@b.cn', '123', '请先填写图中的 4 位数字验证码'],
  ])('send code with %j / %j → %s', async (email, picture, message) => {
    await openRegister();
    type('邮箱', email);
    type('图形验证码', picture);
    await click('发送验证码');
    expect(alertText()).toBe(message);
    expect(calls('/auth/send-code')).toEqual([]);
  });

  it('sends a code, counts 60 seconds, then says the code expired', async () => {
    routes['/auth/send-code'] = () => ({});
    await openRegister();
    type('邮箱', ' A@B.cn');
    type('图形验证码', '4321');
    await click('发送验证码');
    expect(calls('/auth/send-code')).toEqual([{ email: 'a@b.cn', captcha_id: 'p1', captcha: '4321' }]);
    expect(screen.getByText('验证码已发送，60 秒内有效')).toBeTruthy();
    expect(screen.getByText('重新发送(60s)')).toBeTruthy();
    expect(calls('/auth/captcha')).toHaveLength(2);
    await advance(60_000);
    expect(screen.getByText('邮箱验证码已过期，请重新发送。')).toBeTruthy();
    expect(screen.getByText('发送验证码')).toBeTruthy();
  });

  it.each([
    ['?ref=qvabcdefgh', 'register', 'QVABCDEFGH'],
    ['?ref=QVABCDEFGI', 'login', ''],
    ['?ref=QVABCDEFGH&mode=login', 'login', 'QVABCDEFGH'],
    ['#/register', 'register', ''],
  ])('address %s opens the %s tab with invitation %j', async (search, tab, invite) => {
    await openRegister(search);
    expect(screen.getByRole('tab', { selected: true }).textContent).toBe(tab === 'login' ? '登录' : '注册');
    if (tab === 'register')
      expect((screen.getByLabelText('邀请码（选填）') as HTMLInputElement).value).toBe(invite);
    expect(JSON.parse(localStorage.getItem('qv.pending-invite.v1') ?? 'null')?.code ?? '').toBe(invite);
  });

  it('"不使用邀请码" forgets the invitation and the address member', async () => {
    await openRegister('?ref=QVABCDEFGH');
    await click('不使用邀请码');
    expect((screen.getByLabelText('邀请码（选填）') as HTMLInputElement).value).toBe('');
    expect(localStorage.getItem('qv.pending-invite.v1')).toBeNull();
    expect(window.location.search).toBe('');
    expect(screen.getByText('已清除邀请码，可直接注册')).toBeTruthy();
  });

  it.each([
    ['《用户协议》', 'https://svc.test/terms'],
    ['《隐私政策》', 'https://svc.test/privacy'],
  ])('%s opens %s in the browser', async (text, address) => {
    await openRegister();
    await click(text);
    expect(mocks.openExternal).toHaveBeenCalledWith(address);
  });

  it('changing the tab clears the secrets and loads a new picture', async () => {
    await open();
    type('邮箱', 'a@b.cn');
    type('密码', 'secret');
    await click('注册');
    await click('登录');
    expect((screen.getByLabelText('邮箱') as HTMLInputElement).value).toBe('a@b.cn');
    expect((screen.getByLabelText('密码') as HTMLInputElement).value).toBe('');
    expect(calls('/auth/captcha')).toHaveLength(3);
  });
});
