// Sign-in with password and e-mail code, and password reset, on the "登录" tab.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { JSX } from 'preact';
import { request } from '../api/serviceClient';
import { ServiceError } from '../api/serviceError';
import { Field } from '../../ui/Field';
import { FormMessages, useFormMessages } from './FormMessages';
import { usePictureChallenge } from './pictureChallenge';
import { INPUTS, NewPasswordFields, PictureAnswerField } from './signInFields';
import {
  codeTimeText,
  isEmail,
  isEmailCode,
  isPasswordLength,
  isPictureAnswer,
  maskEmail,
  resendWaitAfterRateLimit,
  resendWaitOfChallenge,
} from './signInRules';
import { translate } from '../language/language';

export const FLOW_TIMEOUT_MS = 30_000;
export const OUTDATED_SERVICE_MESSAGE = '验证服务正在更新，请刷新页面或更新客户端后重试';

type Mode = 'login' | 'reset';
type Step = 'credentials' | 'code';

interface Challenge {
  challenge_id?: unknown;
  requires_email_verification?: unknown;
  expires_in?: unknown;
  resend_after?: unknown;
}

export interface SignedIn {
  token: string;
  email: string;
}

interface Props {
  email: string;
  onEmail(email: string): void;
  onSignedIn(answer: SignedIn): void;
}

const PATHS = {
  login: { start: '/auth/login', finish: '/auth/login/verify', resend: '/auth/login/resend' },
  reset: {
    start: '/auth/password-reset/start',
    finish: '/auth/password-reset/finish',
    resend: '/auth/password-reset/resend',
  },
} as const;

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function isAbort(error: unknown): boolean {
  return error instanceof DOMException && error.name === 'AbortError';
}

export function LoginEmailFlow({ email, onEmail, onSignedIn }: Props): JSX.Element {
  const controller = useRef<AbortController | null>(null);
  const signal = () => (controller.current ??= new AbortController()).signal;
  useEffect(
    () => () => {
      controller.current?.abort();
    },
    [],
  );

  const [mode, setMode] = useState<Mode>('login');
  const [step, setStep] = useState<Step>('credentials');
  const [password, setPassword] = useState('');
  const [pictureAnswer, setPictureAnswer] = useState('');
  const [code, setCode] = useState('');
  const [newPassword, setNewPassword] = useState('');
  const [confirmPassword, setConfirmPassword] = useState('');
  const [challengeId, setChallengeId] = useState('');
  const [expiresAt, setExpiresAt] = useState(0);
  const [resendAt, setResendAt] = useState(0);
  const [now, setNow] = useState(() => Date.now());
  const [busy, setBusy] = useState(false);
  const { error, notice, setError, setNotice, clearMessages } = useFormMessages();
  const codeField = useRef<HTMLInputElement>(null);
  const [focusCode, setFocusCode] = useState(0);

  const picture = usePictureChallenge({
    timeout: FLOW_TIMEOUT_MS,
    signal,
    onFailure: () => setError('图形验证码加载失败，请点右侧重试'),
  });

  useEffect(() => {
    if (focusCode) codeField.current?.focus();
  }, [focusCode]);

  // The code's remaining time and the resend countdown: once per second and on visibility changes.
  useEffect(() => {
    if (step !== 'code') return;
    const tick = () => setNow(Date.now());
    tick();
    const timer = setInterval(tick, 1000);
    document.addEventListener('visibilitychange', tick);
    return () => {
      clearInterval(timer);
      document.removeEventListener('visibilitychange', tick);
    };
  }, [step]);

  const resendSeconds = Math.max(0, Math.ceil((resendAt - now) / 1000));
  const trimmedEmail = email.trim();

  function clearFlow(): void {
    setChallengeId('');
    setCode('');
    setPassword('');
    setPictureAnswer('');
    setNewPassword('');
    setConfirmPassword('');
    setExpiresAt(0);
    setResendAt(0);
  }

  function switchMode(next: Mode): void {
    clearFlow();
    setMode(next);
    setStep('credentials');
    clearMessages();
  }

  // Answers whether the challenge was usable.
  function accept(challenge: Challenge): boolean {
    if (typeof challenge?.challenge_id !== 'string' || !challenge.challenge_id) {
      setError(OUTDATED_SERVICE_MESSAGE);
      return false;
    }
    if (challenge.requires_email_verification !== true) {
      setError(OUTDATED_SERVICE_MESSAGE);
      return false;
    }
    const at = Date.now();
    const expiresIn = typeof challenge.expires_in === 'number' ? challenge.expires_in : 0;
    setChallengeId(challenge.challenge_id);
    setExpiresAt(at + Math.max(0, expiresIn) * 1000);
    setResendAt(at + resendWaitOfChallenge(challenge.resend_after) * 1000);
    setNow(at);
    setCode('');
    setPassword('');
    setPictureAnswer('');
    setStep('code');
    setFocusCode((n) => n + 1);
    return true;
  }

  // One request of the flow (start, finish or resend in the current mode). The form is busy until
  // it ends; an answer or failure that arrives after the form was left is dropped, and a failure's
  // text is shown before `onFailure` adds what the step does with it.
  async function post<T>(
    step: keyof (typeof PATHS)[Mode],
    body: Record<string, unknown>,
    onAnswer: (answer: T) => void,
    onFailure: (failure: unknown) => void,
  ): Promise<void> {
    setBusy(true);
    const s = signal();
    try {
      const answer = await request<T>(PATHS[mode][step], {
        method: 'POST',
        timeout: FLOW_TIMEOUT_MS,
        signal: s,
        body,
      });
      if (s.aborted) return;
      onAnswer(answer);
    } catch (failure) {
      if (s.aborted || isAbort(failure)) return;
      setError(messageOf(failure));
      onFailure(failure);
    } finally {
      if (!s.aborted) setBusy(false);
    }
  }

  async function submitCredentials(event: Event): Promise<void> {
    event.preventDefault();
    if (busy) return;
    clearMessages();
    if (!isEmail(trimmedEmail)) return setError('请输入正确的注册邮箱');
    if (mode === 'login' && !password) return setError('请输入密码');
    if (!isPictureAnswer(pictureAnswer)) return setError('请输入图中的 4 位数字验证码');
    const body = {
      flow: 'email-otp-v1',
      email: trimmedEmail.toLowerCase(),
      password: mode === 'login' ? password : '',
      captcha_id: picture.id,
      captcha: pictureAnswer,
    };
    await post<Challenge>(
      'start',
      body,
      (challenge) => {
        if (!accept(challenge)) picture.load();
      },
      () => {
        setPictureAnswer('');
        picture.load();
      },
    );
  }

  async function submitCode(event: Event): Promise<void> {
    event.preventDefault();
    if (busy) return;
    clearMessages();
    if (!isEmailCode(code)) return setError('请输入 6 位邮箱验证码');
    if (mode === 'reset') {
      if (!isPasswordLength(newPassword)) return setError('密码需 8–128 位');
      if (newPassword !== confirmPassword) return setError('两次输入的密码不一致');
    }
    const body = {
      challenge_id: challengeId,
      code,
      new_password: mode === 'reset' ? newPassword : '',
      confirm_password: mode === 'reset' ? confirmPassword : '',
    };
    await post<{ token?: unknown; email?: unknown }>('finish', body, finished, () => {
      setCode('');
      setFocusCode((n) => n + 1);
    });
  }

  function finished(answer: { token?: unknown; email?: unknown }): void {
    if (mode === 'reset') {
      switchMode('login');
      setNotice('密码已重置，原有登录会话已失效，请使用新密码登录');
      picture.load();
      return;
    }
    if (typeof answer?.token !== 'string' || !answer.token) {
      setError('登录未完成，请重新验证');
      return;
    }
    clearFlow();
    onSignedIn({
      token: answer.token,
      email: typeof answer.email === 'string' && answer.email ? answer.email : trimmedEmail.toLowerCase(),
    });
  }

  async function resend(): Promise<void> {
    if (busy || resendSeconds > 0) return;
    clearMessages();
    await post<Challenge>(
      'resend',
      { challenge_id: challengeId },
      (challenge) => {
        if (accept(challenge)) setNotice('已请求重新发送，请使用最新一封邮件中的验证码');
      },
      (failure) => {
        if (!(failure instanceof ServiceError && failure.status === 429)) return;
        const at = Date.now();
        setNow(at);
        setResendAt(at + resendWaitAfterRateLimit(failure.retryAfter) * 1000);
      },
    );
  }

  function restart(): void {
    switchMode('login');
    picture.load();
  }

  const messages = <FormMessages error={error} notice={notice} />;

  if (step === 'code') {
    const masked = maskEmail(trimmedEmail.toLowerCase());
    return (
      <form class="login-form" onSubmit={submitCode} noValidate>
        <h2 class="login-heading">{translate(mode === 'login' ? '邮箱验证' : '重置密码')}</h2>
        <p class="login-note">
          {translate(
            mode === 'login'
              ? `验证码已发送至 ${masked}，5 分钟内有效。请检查收件箱和垃圾邮件。`
              : `如果 ${masked} 已注册，我们会发送重置密码验证码。请检查收件箱和垃圾邮件。`,
          )}
        </p>
        <Field
          label="邮箱验证码"
          labelAt="above"
          inputRef={codeField}
          {...INPUTS.emailCode}
          value={code}
          onValue={setCode}
        />
        <p class="login-timer">{translate(codeTimeText(expiresAt - now))}</p>
        {mode === 'reset' && (
          <NewPasswordFields
            labelAt="above"
            labels={['新密码', '确认新密码']}
            name="new-password"
            password={newPassword}
            confirm={confirmPassword}
            onPassword={setNewPassword}
            onConfirm={setConfirmPassword}
          />
        )}
        {messages}
        <button class="login-submit" type="submit" disabled={busy}>
          {translate(busy ? '验证中…' : mode === 'login' ? '验证并登录' : '确认重置密码')}
        </button>
        <div class="login-links">
          <button type="button" class="login-link" disabled={resendSeconds > 0} onClick={() => void resend()}>
            {translate(resendSeconds > 0 ? `${resendSeconds}秒后可重发` : '重新发送验证码')}
          </button>
          <button type="button" class="login-link" onClick={restart}>
            {translate(mode === 'login' ? '修改邮箱 / 返回' : '返回登录')}
          </button>
        </div>
      </form>
    );
  }

  return (
    <form class="login-form" onSubmit={submitCredentials} noValidate>
      {mode === 'reset' && <h2 class="login-heading">{translate('忘记密码')}</h2>}
      <p class="login-note">
        {translate(
          mode === 'login'
            ? '密码验证通过后，需接收邮箱验证码完成登录。'
            : '通过注册邮箱验证身份，设置新密码。',
        )}
      </p>
      <Field label="邮箱" labelAt="above" {...INPUTS.email} value={email} onValue={onEmail} />
      {mode === 'login' && (
        <Field
          label="密码"
          labelAt="above"
          {...INPUTS.currentPassword}
          value={password}
          onValue={setPassword}
        />
      )}
      <PictureAnswerField
        labelAt="above"
        id="login-captcha"
        value={pictureAnswer}
        onValue={setPictureAnswer}
        picture={
          <button type="button" class="login-captcha" onClick={picture.load}>
            {picture.image ? (
              <img src={picture.image} alt={translate('图形验证码')} />
            ) : (
              translate(picture.loading ? '加载中…' : '重新加载')
            )}
          </button>
        }
      />
      {messages}
      <button class="login-submit" type="submit" disabled={busy}>
        {translate(
          busy ? '正在验证并发送…' : mode === 'login' ? '验证并获取登录验证码' : '获取重置密码验证码',
        )}
      </button>
      <div class="login-links">
        <button
          type="button"
          class="login-link"
          onClick={() => switchMode(mode === 'login' ? 'reset' : 'login')}
        >
          {translate(mode === 'login' ? '忘记密码？' : '返回登录')}
        </button>
      </div>
    </form>
  );
}
