// The sign-in screen's demo mailbox: shown only when the host runs a demo service of its own, so
// that a person who opened the client from the menu, with no terminal, can read the codes and the
// picture answers the demo service prints instead of sending them.
import { useEffect, useState } from 'preact/hooks';
import type { JSX } from 'preact';
import { translate } from '../language/language';
import { type DemoMessage, loadDemoMailbox } from './demoMailbox';

// While the mailbox is open it is read again this often (the host answers from memory).
export const DEMO_MAILBOX_REFRESH_MS = 1000;
const SHOWN_MESSAGES = 12;

const PURPOSES: Record<string, string> = { login: '登录', reset: '重置密码', register: '注册' };

function clock(time: string): string {
  const date = new Date(time);
  return Number.isNaN(date.getTime()) ? time : date.toLocaleTimeString(undefined, { hour12: false });
}

function Row({ message }: { message: DemoMessage }): JSX.Element {
  if (message.kind === 'account') {
    return (
      <li data-kind="account">
        {translate('演示账户')} <code>{message.email}</code>
        {message.password !== null && (
          <>
            {' '}
            {translate('密码')} <code>{message.password}</code>
          </>
        )}
      </li>
    );
  }
  if (message.kind === 'picture') {
    return (
      <li data-kind="picture">
        {translate('图形验证码')} <code class="demo-mailbox-code">{message.answer}</code>
      </li>
    );
  }
  return (
    <li data-kind="mail">
      {translate(PURPOSES[message.purpose] ?? message.purpose)} {translate('邮箱验证码')}{' '}
      <code class="demo-mailbox-code">{message.code}</code> → {message.to}{' '}
      <span class="demo-mailbox-time">{clock(message.time)}</span>
    </li>
  );
}

export function DemoMailbox(): JSX.Element | null {
  const [messages, setMessages] = useState<DemoMessage[] | null>(null);
  const [open, setOpen] = useState(false);

  useEffect(() => {
    let live = true;
    const read = () =>
      void loadDemoMailbox().then((found) => {
        if (live) setMessages(found);
      });
    read();
    const timer = open ? setInterval(read, DEMO_MAILBOX_REFRESH_MS) : undefined;
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [open]);

  if (messages === null) return null;
  // The demo account first (it is printed once, at the service's start), then the newest codes.
  const account = messages.find((message) => message.kind === 'account');
  const codes = messages.filter((message) => message.kind !== 'account').slice(0, SHOWN_MESSAGES);
  const shown = account ? [account, ...codes] : codes;
  return (
    <section class="demo-mailbox">
      <button type="button" class="login-link" aria-expanded={open} onClick={() => setOpen((was) => !was)}>
        {translate(open ? '收起演示邮箱' : '演示邮箱')}
      </button>
      {open && (
        <div class="demo-mailbox-panel" role="region" aria-label={translate('演示邮箱')}>
          <p class="login-note">{translate('本机演示服务不发送邮件，验证码和图形验证码答案显示在这里。')}</p>
          {shown.length === 0 ? (
            <p class="login-note">{translate('暂无消息')}</p>
          ) : (
            <ul>
              {shown.map((message, index) => (
                <Row key={index} message={message} />
              ))}
            </ul>
          )}
        </div>
      )}
    </section>
  );
}
