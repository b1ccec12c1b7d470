// Wording normalisation of everything the service says about interpretations.

const IDENTIFIER_KEYS = new Set([
  'id',
  'uid',
  'symbol',
  'address',
  'wallet_address',
  'email',
  'token',
  'access_token',
  'refresh_token',
  'code',
  'invite_code',
  'invitation_code',
  'order_id',
  'request_id',
  'history_id',
  'txid',
  'url',
  'href',
  'src',
]);

export function isIdentifierKey(key: string): boolean {
  return (
    IDENTIFIER_KEYS.has(key) ||
    key.endsWith('_id') ||
    key.endsWith('_url') ||
    key.endsWith('_hash') ||
    key.endsWith('_token')
  );
}

function normaliseString(text: string): string {
  return text.replaceAll('盘解', '解盘').replaceAll('流派视角', '分析视角').replaceAll('流派', '视角');
}

export function normaliseServiceText<T>(value: T): T {
  if (typeof value === 'string') return normaliseString(value) as T;
  if (Array.isArray(value)) return value.map((item: unknown) => normaliseServiceText(item)) as T;
  if (value !== null && typeof value === 'object') {
    // Built from entries, so that a member named "__proto__" stays a member instead of a prototype.
    return Object.fromEntries(
      Object.entries(value as Record<string, unknown>).map(([key, member]) => [
        key,
        isIdentifierKey(key) ? member : normaliseServiceText(member),
      ]),
    ) as T;
  }
  return value;
}
