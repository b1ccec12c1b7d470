// Steps the interpretation suites share: the shell's own way to the interpretation screen, as the
// header search takes it, waiting until the screen shows that coin on that interval.
import { waitFor } from './harness.mjs';

export async function openAnalysis(driver, symbol, timeframe = '1h') {
  await driver.executeScript(
    `return window.__qvAutomation.shell().then((shell) =>
       shell.currentNavigation().openAnalysis({ symbol: arguments[0], timeframe: arguments[1] }));`,
    symbol,
    timeframe,
  );
  await waitFor(
    driver,
    (wanted, interval) =>
      !!document.querySelector(`[data-screen="ai"] [data-coin-screen="${wanted}"] [data-start-analysis]`) &&
      !!document.querySelector(
        `[data-coin-screen="${wanted}"] [data-coin-chart][data-interval="${interval}"]`,
      ),
    { args: [symbol, timeframe], timeoutMs: 20_000 },
  );
}
