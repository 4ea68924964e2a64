// The product's name as the views show it, and the domain its hosted service lives under.

export const BRAND = {
  name: 'Quillory',
  domain: 'quillory.app',
} as const;

/** The hosted service's address when neither the build nor `Quillory.proxyBase` names another. */
export const BUILT_IN_HOSTED_BASE = `https://api.${BRAND.domain}`;
