// Matching a request's path to a table of routes ("/apps/:id/keys"), shared by the API, the
// development endpoints and the customer pages.
import { badRequest } from "./http.ts"

// Splits a path into decoded segments; "%2F" inside an identifier stays part of that segment.
export function segments(path: string): string[] {
  try {
    return path.split("/").filter(Boolean).map((s) => decodeURIComponent(s))
  } catch {
    throw badRequest("Malformed percent-encoding in the path.")
  }
}

// The route for this method and path; where two fit, the one with more fixed segments wins, so the
// order of the areas never matters. `allowed` lists the methods the path answers to otherwise.
export function match<R extends { method: string; path: string }>(routes: readonly R[], method: string, parts: string[]) {
  const allowed = new Set<string>()
  let best: { route: R; params: Record<string, string>; fixed: number } | undefined
  for (const route of routes) {
    const pattern = route.path.split("/").filter(Boolean)
    if (pattern.length !== parts.length) continue
    const params: Record<string, string> = {}
    const fits = pattern.every((p, i) => (p.startsWith(":") ? ((params[p.slice(1)] = parts[i]), true) : p === parts[i]))
    if (!fits) continue
    if (route.method !== method) {
      allowed.add(route.method)
      continue
    }
    const fixed = pattern.filter((p) => !p.startsWith(":")).length
    if (!best || fixed > best.fixed) best = { route, params, fixed }
  }
  return { route: best?.route, params: best?.params ?? {}, allowed: [...allowed] }
}
