// Set at build time from corvane.config.json (or CORVANE_SERVICE_ORIGIN).
declare const __CORVANE_SERVICE_ORIGIN__: string
// The product's names and version, from corvane.config.json at build time.
declare const __CORVANE_PRODUCT__: { name: string; version: string; identifier: string; company: string }
