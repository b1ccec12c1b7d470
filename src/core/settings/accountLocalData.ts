// What one account leaves in local storage, removed at sign-out so the next account starts from
// its own values. The device id stays: it names the device, not the account.
export const ACCOUNT_KEY_PREFIXES: readonly string[] = ['qv-last-analysis-v', 'qv_favs:', 'qv-sm-cache:'];
export const ACCOUNT_KEYS: readonly string[] = ['qv-ind-params', 'qv-school', 'qv_favs', 'qv-last-analysis'];

export function removeAccountKeys(storage: Storage): void {
  const doomed: string[] = [];
  for (let index = 0; index < storage.length; index += 1) {
    const key = storage.key(index);
    if (key !== null && ACCOUNT_KEY_PREFIXES.some((prefix) => key.startsWith(prefix))) doomed.push(key);
  }
  for (const key of [...doomed, ...ACCOUNT_KEYS]) storage.removeItem(key);
}
