// How an alert reaches its receiver: one POST, no redirects followed, no answer text kept, and never to
// this computer or a private network unless whoever started the service allowed local receivers. The
// check is made on the address actually connected to, after the name is resolved, so a name that
// resolves to 127.0.0.1 (or is rebound to it between a check and the connection) is refused too.
import { lookup as dnsLookup, type LookupAddress } from "node:dns"
import { request as httpRequest, type IncomingMessage } from "node:http"
import { request as httpsRequest } from "node:https"
import { BlockList, isIP, type LookupFunction } from "node:net"

// Resolves a host name to every address it has (dns.lookup's form); tests pass one of their own.
export type Resolver = (
  hostname: string,
  options: { all: true; family?: number; hints?: number },
  callback: (error: NodeJS.ErrnoException | null, addresses: LookupAddress[]) => void,
) => void

export const systemResolver: Resolver = (hostname, options, callback) => dnsLookup(hostname, options, callback)

// Loopback, private, shared (carrier-grade NAT), link-local, unspecified, multicast, broadcast and
// reserved ranges. IPv4-mapped IPv6 forms (::ffff:127.0.0.1) match the IPv4 ranges.
const internal = new BlockList()
for (const [network, prefix] of [
  ["0.0.0.0", 8], ["10.0.0.0", 8], ["100.64.0.0", 10], ["127.0.0.0", 8], ["169.254.0.0", 16], ["172.16.0.0", 12],
  ["192.0.0.0", 24], ["192.168.0.0", 16], ["198.18.0.0", 15], ["224.0.0.0", 4], ["240.0.0.0", 4],
] as const) {
  internal.addSubnet(network, prefix, "ipv4")
}
for (const [network, prefix] of [
  // unspecified and loopback (::/127 holds both), the deprecated IPv4-compatible form (::a.b.c.d), local-use NAT64
  ["::", 127], ["::", 96], ["64:ff9b:1::", 48],
  // unique local, link-local, site-local, multicast
  ["fc00::", 7], ["fe80::", 10], ["fec0::", 10], ["ff00::", 8],
] as const) {
  internal.addSubnet(network, prefix, "ipv6")
}
const nat64 = new BlockList()
nat64.addSubnet("64:ff9b::", 96, "ipv6")

// Whether an IP address (no brackets) is one an alert must not reach without the local-receivers flag.
// Anything that is not an IP address at all counts as internal: it cannot be checked.
export function isInternalAddress(address: string): boolean {
  const family = isIP(address)
  if (family === 0) return true
  if (family === 4) return internal.check(address, "ipv4")
  // The well-known NAT64 prefix carries an IPv4 address in its last 32 bits; that address decides.
  if (nat64.check(address, "ipv6")) return isInternalAddress(lastIpv4(address))
  return internal.check(address, "ipv6")
}

// The IPv4 address in the last 32 bits of an IPv6 address.
function lastIpv4(address: string): string {
  const dotted = /(\d+\.\d+\.\d+\.\d+)$/.exec(address)
  if (dotted) return dotted[1]
  const hextets = address.split(":")
  const [high, low] = hextets.slice(-2).map((h) => parseInt(h || "0", 16))
  return [high >> 8, high & 255, low >> 8, low & 255].join(".")
}

// A delivery refused before any connection: the receiver is on this computer or a private network.
export class RefusedReceiver extends Error {
  constructor(readonly host: string) {
    super(`${host} is on this computer or a private network`)
    this.name = "RefusedReceiver"
  }
}

// dns.lookup's replacement for the connection: resolves, refuses (unless local receivers are allowed)
// when any address is internal, and hands the connection only the addresses it checked.
export function checkedLookup(resolve: Resolver, allowLocal: boolean): LookupFunction {
  return ((hostname: string, options: { all?: boolean; family?: number; hints?: number }, callback: (...args: unknown[]) => void) => {
    resolve(hostname, { all: true, family: options.family || undefined, hints: options.hints }, (error, addresses) => {
      if (error) return callback(error)
      if (!addresses.length) return callback(Object.assign(new Error(`${hostname} has no address`), { code: "ENOTFOUND" }))
      if (!allowLocal && addresses.some((a) => isInternalAddress(a.address))) return callback(new RefusedReceiver(hostname))
      if (options.all) return callback(null, addresses)
      callback(null, addresses[0].address, addresses[0].family)
    })
  }) as LookupFunction
}

export interface PostOptions {
  headers: Record<string, string>
  body: string
  timeoutMs: number
  allowLocal: boolean
  resolve: Resolver
  // Bytes of the answer kept for `answer` (the rest is read and dropped).
  keepBytes?: number
}

export interface PostResult {
  status: number
  retryAfter: string | null
  // The start of the answer's body, for a channel that signals failure inside a 2xx answer.
  answer: string
}

export class PostTimeout extends Error {
  constructor(readonly ms: number) {
    super(`no answer within ${ms} ms`)
    this.name = "TimeoutError"
  }
}

// One POST of a JSON body. Redirects are answers like any other (never followed); a fresh
// connection each time, so a connection checked under other settings is never reused.
export function postOnce(address: string, options: PostOptions): Promise<PostResult> {
  const url = new URL(address)
  const host = url.hostname.replace(/^\[(.*)\]$/, "$1")
  if (!options.allowLocal && isIP(host) !== 0 && isInternalAddress(host)) return Promise.reject(new RefusedReceiver(url.hostname))
  const send = url.protocol === "https:" ? httpsRequest : httpRequest
  return new Promise<PostResult>((ok, fail) => {
    const request = send(url, {
      method: "POST",
      agent: false,
      headers: { ...options.headers, "Content-Length": String(Buffer.byteLength(options.body)) },
      lookup: checkedLookup(options.resolve, options.allowLocal),
    })
    const timer = setTimeout(() => request.destroy(new PostTimeout(options.timeoutMs)), options.timeoutMs)
    timer.unref()
    request.on("error", (error) => {
      clearTimeout(timer)
      fail(error)
    })
    request.on("response", (response: IncomingMessage) => {
      const keep = options.keepBytes ?? 0
      const chunks: Buffer[] = []
      let kept = 0
      response.on("data", (chunk: Buffer) => {
        if (kept < keep) {
          chunks.push(chunk.subarray(0, keep - kept))
          kept += Math.min(chunk.length, keep - kept)
        }
      })
      response.on("error", (error) => {
        clearTimeout(timer)
        fail(error)
      })
      // Cut short (the time limit, a reset): whatever settled first stands.
      response.on("close", () => {
        clearTimeout(timer)
        if (!response.complete) fail(new Error("the answer was cut short"))
      })
      response.on("end", () => {
        clearTimeout(timer)
        const retryAfter = response.headers["retry-after"]
        ok({ status: response.statusCode ?? 0, retryAfter: typeof retryAfter === "string" ? retryAfter : null, answer: Buffer.concat(chunks).toString("utf8") })
      })
    })
    request.end(options.body)
  })
}
