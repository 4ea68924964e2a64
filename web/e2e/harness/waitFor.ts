// Polls a condition in the test process every 100 ms until it holds, or fails naming what it waited for.
//
//   await waitFor(async () => (await page.locator('.line').count()) === 2, 'two entries');

// Only a hang takes this long: a busy machine makes the pages slow, not stuck.
export const HANG_LIMIT_MS = 120_000;

export async function waitFor(condition: () => boolean | Promise<boolean>, what: string, ms = HANG_LIMIT_MS): Promise<void> {
  const deadline = Date.now() + ms;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}
