// Polls a condition in the test process every 100 ms until it holds, or fails naming what it waited for.
//
//   await waitFor(async () => (await page.locator('.line').count()) === 2, 'two entries');

export async function waitFor(condition: () => boolean | Promise<boolean>, what: string, ms = 20_000): Promise<void> {
  const deadline = Date.now() + ms;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}
