// Registration on the "注册" tab: e-mail code, user name, password, optional invitation.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { JSX } from 'preact';
import { request } from '../api/serviceClient';
import { openExternal } from '../desktop/externalLinks';
import { serviceOrigin } from '../net/serviceOrigin';
import { translate } from '../language/language';
import { Field } from '../../ui/Field';
import { FormMessages, useFormMessages } from './FormMessages';
import { usePictureChallenge } from './pictureChallenge';
import { INPUTS, NewPasswordFields, PictureAnswerField } from './signInFields';
import { isEmail, isEmailCode, isPasswordLength, isPictureAnswer } from './signInRules';

export const CODE_SECONDS = 60;
const STALE_CODE_MESSAGE = '验证码错误或已过期';

export interface Registered {
  token: string;
  email: string;
}

interface Props {
  email: string;
  onEmail(email: string): void;
  username: string;
  onUsername(username: string): void;
  invite: string;
  onInvite(invite: string): void;
  // Forgets the pending invitation (storage and address).
  onForgetInvite(): void;
  onRegistered(answer: Registered): Promise<void>;
}

function messageOf(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback;
}

function openAgreement(path: '/terms' | '/privacy'): void {
  serviceOrigin()
    .then((origin) => openExternal(`${origin}${path}`))
    .catch((error: unknown) => console.warn('[Login] 打开链接失败', String(error)));
}

export function RegisterForm(props: Props): JSX.Element {
  const controller = useRef<AbortController | null>(null);
  const signal = () => (controller.current ??= new AbortController()).signal;
  useEffect(
    () => () => {
      controller.current?.abort();
    },
    [],
  );

  const [password, setPassword] = useState('');
  const [confirm, setConfirm] = useState('');
  const [pictureAnswer, setPictureAnswer] = useState('');
  const [code, setCode] = useState('');
  const [agreed, setAgreed] = useState(false);
  const [sending, setSending] = useState(false);
  const [busy, setBusy] = useState(false);
  const [countdown, setCountdown] = useState(0);
  const { error, notice, setError, setNotice, clearMessages } = useFormMessages();

  const picture = usePictureChallenge({
    signal,
    onFailure: () => {
      console.warn('[Login] 验证码加载失败');
      setError('验证码加载失败，请检查网络');
    },
  });

  // The e-mail code's countdown; when it runs out the code is taken as expired.
  const [codeEndsAt, setCodeEndsAt] = useState(0);
  useEffect(() => {
    if (!codeEndsAt) return;
    const tick = () => {
      const left = Math.max(0, Math.ceil((codeEndsAt - Date.now()) / 1000));
      setCountdown(left);
      if (left > 0) return;
      clearInterval(timer);
      setCodeEndsAt(0);
      setNotice('邮箱验证码已过期，请重新发送。');
    };
    const timer = setInterval(tick, 1000);
    return () => clearInterval(timer);
  }, [codeEndsAt]);

  async function sendCode(): Promise<void> {
    if (sending || countdown > 0) return;
    clearMessages();
    const email = props.email.trim().toLowerCase();
    const answer = pictureAnswer.trim();
    if (!isEmail(email)) return setError('请先填写正确的邮箱');
    if (!isPictureAnswer(answer)) return setError('请先填写图中的 4 位数字验证码');
    setSending(true);
    const s = signal();
    try {
      await request('/auth/send-code', {
        method: 'POST',
        signal: s,
        body: { email, captcha_id: picture.id, captcha: answer },
      });
      if (s.aborted) return;
      setNotice(`验证码已发送，${CODE_SECONDS} 秒内有效`);
      setCodeEndsAt(Date.now() + CODE_SECONDS * 1000);
      setCountdown(CODE_SECONDS);
    } catch (failure) {
      if (s.aborted) return;
      setError(messageOf(failure, '发送失败'));
    } finally {
      if (!s.aborted) {
        setSending(false);
        setPictureAnswer('');
        picture.load();
      }
    }
  }

  async function register(event: Event): Promise<void> {
    event.preventDefault();
    if (busy) return;
    clearMessages();
    const email = props.email.trim().toLowerCase();
    const username = props.username.trim();
    const emailCode = code.trim();
    if (!isEmail(email)) return setError('邮箱格式不正确');
    if (username.length < 3 || username.length > 30) return setError('用户名需要 3-30 个字符');
    if (!isPasswordLength(password)) return setError('密码需 8–128 位');
    if (password !== confirm) return setError('两次输入的密码不一致');
    if (!isEmailCode(emailCode)) return setError('请输入 6 位邮箱验证码');
    if (!agreed) return setError('请先勾选同意《用户协议》与《隐私政策》');
    setBusy(true);
    const s = signal();
    try {
      const answer = await request<{ token?: unknown }>('/auth/register', {
        method: 'POST',
        signal: s,
        body: {
          email,
          username,
          password,
          code: emailCode,
          invite_code: props.invite.trim().toUpperCase(),
        },
      });
      if (s.aborted) return;
      if (typeof answer?.token !== 'string' || !answer.token) {
        setError('注册失败');
        return;
      }
      props.onForgetInvite();
      setNotice('注册成功');
      await props.onRegistered({ token: answer.token, email });
    } catch (failure) {
      if (s.aborted) return;
      const message = messageOf(failure, '注册失败');
      setError(message === STALE_CODE_MESSAGE ? '邮箱验证码错误或已过期，请重新发送' : message);
    } finally {
      if (!s.aborted) setBusy(false);
    }
  }

  function dropInvite(): void {
    props.onForgetInvite();
    props.onInvite('');
    setError('');
    setNotice('已清除邀请码，可直接注册');
  }

  const onEnter = (action: () => void) => (event: KeyboardEvent) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    action();
  };

  return (
    <form class="login-form" onSubmit={register} noValidate>
      <Field label="邮箱" labelAt="inside" {...INPUTS.email} value={props.email} onValue={props.onEmail} />
      <Field
        label="用户名（3-30 个字符）"
        labelAt="inside"
        name="username"
        autoComplete="username"
        value={props.username}
        onValue={props.onUsername}
      />
      <NewPasswordFields
        labelAt="inside"
        labels={['密码（8–128 位）', '确认密码']}
        name="password"
        password={password}
        confirm={confirm}
        onPassword={setPassword}
        onConfirm={setConfirm}
      />
      <PictureAnswerField
        labelAt="inside"
        value={pictureAnswer}
        onValue={(value) => setPictureAnswer(value.replace(/\D/g, ''))}
        onKeyDown={onEnter(() => void sendCode())}
        picture={
          picture.image ? (
            <button
              type="button"
              class="login-captcha"
              title={translate('看不清？点我换一张')}
              onClick={picture.load}
            >
              <img src={picture.image} alt={translate('图形验证码')} />
            </button>
          ) : (
            <button type="button" class="login-captcha" onClick={picture.load}>
              {translate('重新加载图形验证码')}
            </button>
          )
        }
      />
      <Field
        label="验证码 · 60秒"
        labelAt="inside"
        {...INPUTS.emailCode}
        value={code}
        onValue={setCode}
        onKeyDown={onEnter(() => void register(new Event('submit')))}
        beside={
          <button
            type="button"
            class="login-send"
            disabled={sending || countdown > 0}
            onClick={() => void sendCode()}
          >
            {translate(sending ? '发送中…' : countdown > 0 ? `重新发送(${countdown}s)` : '发送验证码')}
          </button>
        }
      />
      <Field
        label="邀请码（选填）"
        labelAt="inside"
        name="invite"
        maxLength={10}
        value={props.invite}
        onValue={props.onInvite}
      />
      <div class="login-hint">
        <span>{translate('邀请码选填，不填写也可注册。')}</span>
        {props.invite.trim() && (
          <button type="button" class="login-link" onClick={dropInvite}>
            {translate('不使用邀请码')}
          </button>
        )}
      </div>
      <div class="login-agree">
        <label>
          <input type="checkbox" checked={agreed} onChange={(e) => setAgreed(e.currentTarget.checked)} />
          {translate('我已阅读并同意')}{' '}
        </label>
        <button type="button" class="login-link" onClick={() => openAgreement('/terms')}>
          {translate('《用户协议》')}
        </button>
        {translate(' 与 ')}
        <button type="button" class="login-link" onClick={() => openAgreement('/privacy')}>
          {translate('《隐私政策》')}
        </button>
      </div>
      <FormMessages error={error} notice={notice} />
      <button class="login-submit" type="submit" disabled={busy}>
        {translate(busy ? '注册中…' : '注册')}
      </button>
    </form>
  );
}
