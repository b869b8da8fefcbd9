// Set at build time from corvane.config.json (or CORVANE_SERVICE_ORIGIN).
declare const __CORVANE_SERVICE_ORIGIN__: string
