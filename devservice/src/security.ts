// Password hashing, opaque tokens, six-digit codes and the signed entitlement token.
import { createHash, generateKeyPairSync, createPrivateKey, createPublicKey, randomBytes, randomInt, scrypt, scryptSync, timingSafeEqual, type KeyObject } from "node:crypto"
import { promisify } from "node:util"
import { SignJWT } from "jose"

const SCRYPT_KEYLEN = 32
// On the thread pool: a hash takes tens of milliseconds, which would stall every other request.
const scryptAsync = promisify(scrypt) as (password: string, salt: Buffer, keylen: number) => Promise<Buffer>

// Stored as "scrypt$<salt hex>$<hash hex>" so the format can change later without a migration.
export async function hashPassword(password: string): Promise<string> {
  const salt = randomBytes(16)
  return `scrypt$${salt.toString("hex")}$${(await scryptAsync(password, salt, SCRYPT_KEYLEN)).toString("hex")}`
}

// For seeding at start-up, before the service answers anyone.
export function hashPasswordSync(password: string): string {
  const salt = randomBytes(16)
  return `scrypt$${salt.toString("hex")}$${scryptSync(password, salt, SCRYPT_KEYLEN).toString("hex")}`
}

export async function verifyPassword(password: string, stored: string): Promise<boolean> {
  const [scheme, saltHex, hashHex] = stored.split("$")
  if (scheme !== "scrypt" || !saltHex || !hashHex) return false
  const expected = Buffer.from(hashHex, "hex")
  const actual = await scryptAsync(password, Buffer.from(saltHex, "hex"), expected.length)
  return timingSafeEqual(actual, expected)
}

export function newToken(prefix: string): string {
  return `${prefix}${randomBytes(32).toString("base64url")}`
}

// Same form as the page's own device ids: "dev_" and 32 hexadecimal digits.
export function newDeviceId(): string {
  return `dev_${randomBytes(16).toString("hex")}`
}

export function newId(prefix: string): string {
  return `${prefix}${randomBytes(6).toString("hex")}`
}

// Bearer tokens and codes are kept only as digests, so a saved state file holds nothing replayable.
export function digest(secret: string): string {
  return createHash("sha256").update(secret).digest("hex")
}

export function sameDigest(secret: string, storedDigest: string): boolean {
  const a = Buffer.from(digest(secret), "hex")
  const b = Buffer.from(storedDigest, "hex")
  return a.length === b.length && timingSafeEqual(a, b)
}

export function sixDigitCode(): string {
  return String(randomInt(0, 1_000_000)).padStart(6, "0")
}

// Key texts avoid look-alike characters (0/O, 1/I/L) because customers type them in.
const KEY_ALPHABET = "ABCDEFGHJKMNPQRSTUVWXYZ23456789"
export function licenseKeyText(prefix: string): string {
  const groups: string[] = []
  for (let g = 0; g < 4; g++) {
    let group = ""
    for (let i = 0; i < 4; i++) group += KEY_ALPHABET[randomInt(0, KEY_ALPHABET.length)]
    groups.push(group)
  }
  return [prefix, ...groups].filter(Boolean).join("-")
}

export interface SigningKey {
  privateKey: KeyObject
  publicKeyPem: string
  privateKeyPem: string
}

export function loadOrCreateSigningKey(privateKeyPem?: string): SigningKey {
  const privateKey = privateKeyPem
    ? createPrivateKey(privateKeyPem)
    : generateKeyPairSync("rsa", { modulusLength: 2048 }).privateKey
  const publicKeyPem = createPublicKey(privateKey).export({ type: "spki", format: "pem" }).toString()
  return { privateKey, publicKeyPem, privateKeyPem: privateKey.export({ type: "pkcs8", format: "pem" }).toString() }
}

export async function signEntitlement(
  key: SigningKey,
  claims: { sub: string; email: string; ttlSeconds: number },
): Promise<string> {
  const now = Math.floor(Date.now() / 1000)
  return new SignJWT({ email: claims.email, scope: "dashboard" })
    .setProtectedHeader({ alg: "RS256", typ: "JWT" })
    .setSubject(claims.sub)
    .setIssuer("corvane-devservice")
    .setIssuedAt(now)
    .setExpirationTime(now + claims.ttlSeconds)
    .sign(key.privateKey)
}
