// The three ways the interface names whose data it holds, never mixed:
// - the owner id (the profile's numeric id) keys stored report records;
// - the interpretation owner key (the token's account + ":" + token) keys in-memory results,
//   pending requests and conversations, so a new token starts them empty;
// - the account owner key (e-mail + ":" + token) keys favourites and synced settings.

// The `uid` claim of the token's middle group (base64url JSON), or null when it cannot be read.
export function tokenUid(token: string | null | undefined): string | null {
  const group = token?.split('.')[1];
  if (!group || !/^[A-Za-z0-9_-]+$/.test(group)) return null;
  try {
    const base64 = group.replace(/-/g, '+').replace(/_/g, '/');
    const binary = atob(base64 + '='.repeat((4 - (base64.length % 4)) % 4));
    const text = new TextDecoder('utf-8', { fatal: true }).decode(
      Uint8Array.from(binary, (char) => char.charCodeAt(0)),
    );
    const claims: unknown = JSON.parse(text);
    if (claims === null || typeof claims !== 'object') return null;
    const uid = (claims as { uid?: unknown }).uid;
    if (typeof uid === 'string' && uid !== '') return uid;
    if (typeof uid === 'number' && Number.isFinite(uid)) return String(uid);
    return null;
  } catch {
    return null;
  }
}

export function interpretationOwnerKey(
  token: string | null | undefined,
  email: string | null | undefined,
): string {
  const who = tokenUid(token) ?? (email || 'anonymous');
  return `${who}:${token ?? ''}`;
}

// The profile id in decimal when it is a positive integer, else "".
export function ownerIdOf(profile: { id?: unknown } | null | undefined): string {
  const id = profile?.id;
  return typeof id === 'number' && Number.isSafeInteger(id) && id > 0 ? String(id) : '';
}

// "" while signed out.
export function accountOwnerKey(token: string | null | undefined, email: string | null | undefined): string {
  return token ? `${email ?? ''}:${token}` : '';
}
