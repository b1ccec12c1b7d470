// The local stores as the end-to-end tests drive them in the real web view (real indexed database,
// real WebCrypto). Loaded only when the page runs under WebDriver automation (the entry module
// checks); installs itself when loaded.
import { openLocalDatabase } from './localMarketDatabase';
import { rememberOwner, readOwner } from './offlineOwner';
import { readChannels, writeChannels } from './publicDashboardStore';
import { clearPrivateViews, getVeru, listReportPreviews, localReportSummary, putVeru } from './viewRecords';

export interface CacheAutomation {
  // The open database's name, version and store names, or null when it did not open.
  describeDatabase(): Promise<{ name: string; version: number; stores: string[] } | null>;
  putVeru: typeof putVeru;
  getVeru: typeof getVeru;
  clearPrivateViews: typeof clearPrivateViews;
  localReportSummary: typeof localReportSummary;
  listReportPreviews: typeof listReportPreviews;
  readChannels: typeof readChannels;
  writeChannels: typeof writeChannels;
  rememberOwner: typeof rememberOwner;
  readOwner: typeof readOwner;
}

declare global {
  interface Window {
    __qvCache?: CacheAutomation;
  }
}

window.__qvCache ??= {
  async describeDatabase() {
    const database = await openLocalDatabase({ timeout: 2_500 });
    if (!database) return null;
    return { name: database.name, version: database.version, stores: [...database.objectStoreNames].sort() };
  },
  putVeru,
  getVeru,
  clearPrivateViews,
  localReportSummary,
  listReportPreviews,
  readChannels,
  writeChannels,
  rememberOwner,
  readOwner,
};
