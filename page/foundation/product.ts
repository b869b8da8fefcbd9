// The product's names and version, from corvane.config.json at build time: the one place the
// host, the packages and the page take them from.
export const product: Readonly<{ name: string; version: string; identifier: string; company: string }> =
  Object.freeze({ ...__CORVANE_PRODUCT__ })
