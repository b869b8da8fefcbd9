// The shared helpers under their usual names; each concern lives in its own module.
export * from "./permissions"
export * from "./format"
export * from "./forms"
export * from "./browser"
export * from "./notices"
