// The demo mailbox: what the demo service the host started for itself printed for the person
// running it (sign-in codes, picture answers, the demo account), read from the host. A host that
// runs no demo service of its own answers null, and so does a page outside the host.
import { callNative } from '../desktop/native';

export type DemoMessage =
  | { kind: 'account'; email: string; password: string | null }
  | { kind: 'picture'; id: string; answer: string }
  | { kind: 'mail'; time: string; to: string; purpose: string; code: string };

// The demo service's console lines (codes are six digits, picture answers four), and the message
// each one makes.
const LINES: Array<[RegExp, (fields: string[]) => DemoMessage]> = [
  [
    /^\[demo\] account created: email=(\S+) password=(\S+)/,
    ([email = '', password = '']) => ({ kind: 'account', email, password }),
  ],
  [/^\[demo\] account: email=(\S+)/, ([email = '']) => ({ kind: 'account', email, password: null })],
  [
    /^\[captcha\] captcha_id=(\S+) answer=(\d{4})$/,
    ([id = '', answer = '']) => ({ kind: 'picture', id, answer }),
  ],
  [
    /^\[mail\] (\S+) to=(\S+) purpose=(\S+) code=(\d{6})$/,
    ([time = '', to = '', purpose = '', code = '']) => ({ kind: 'mail', time, to, purpose, code }),
  ],
];

function messageOf(line: string): DemoMessage | null {
  for (const [pattern, message] of LINES) {
    const match = pattern.exec(line);
    if (match) return message(match.slice(1));
  }
  return null;
}

// The messages among the lines, newest first; other lines (service notes, errors) are left out.
export function demoMessages(lines: readonly string[]): DemoMessage[] {
  return lines
    .map(messageOf)
    .filter((message): message is DemoMessage => message !== null)
    .reverse();
}

export async function loadDemoMailbox(): Promise<DemoMessage[] | null> {
  let answer: unknown;
  try {
    answer = await callNative('demo_mailbox');
  } catch {
    return null;
  }
  if (typeof answer !== 'object' || answer === null) return null;
  const { lines } = answer as { lines?: unknown };
  if (!Array.isArray(lines)) return null;
  return demoMessages(lines.filter((line): line is string => typeof line === 'string'));
}
