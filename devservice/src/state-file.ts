// The --data file: the whole state as JSON, replaced atomically so that a crash or a full disk
// leaves either the previous state or the new one, never a torn or empty file.
import { closeSync, fsyncSync, mkdirSync, openSync, readFileSync, renameSync, unlinkSync, writeSync } from "node:fs"
import { randomBytes } from "node:crypto"
import { basename, dirname, join } from "node:path"
import { Store, type Snapshot, type StoreOptions } from "./store.ts"

// A state file that cannot be used; the message names the file and says what to do.
export class StateFileError extends Error {}

// Restores the store from the file. Whatever is wrong with it (unreadable, torn, not this service's,
// a broken signing key) ends in a StateFileError, and the file is left exactly as it was: it may hold
// the only copy of someone's test data.
export function readStateFile(file: string, options: StoreOptions = {}): Store {
  let text: string
  try {
    text = readFileSync(file, "utf8")
  } catch (error) {
    throw new StateFileError(`cannot read the state file ${file}: ${(error as Error).message}`)
  }
  const damaged = (reason: string) =>
    new StateFileError(
      `the state file ${file} is damaged: ${reason}. It was left as it is; move it away, or pass another --data file, to start from the seed data.`,
    )
  let snapshot: Snapshot
  try {
    snapshot = JSON.parse(text) as Snapshot
  } catch (error) {
    throw damaged(text.trim() ? `it is not valid JSON (${(error as Error).message})` : "it is empty")
  }
  try {
    return Store.restore(snapshot, options)
  } catch (error) {
    throw damaged((error as Error).message)
  }
}

// The file operations the writer needs; tests pass one that fails part-way.
export interface Disk {
  open(path: string, flags: string, mode?: number): number
  write(fd: number, data: Buffer, offset: number): number
  fsync(fd: number): void
  close(fd: number): void
  rename(from: string, to: string): void
  unlink(path: string): void
}

export const nodeDisk: Disk = {
  open: (path, flags, mode) => openSync(path, flags, mode),
  write: (fd, data, offset) => writeSync(fd, data, offset),
  fsync: (fd) => fsyncSync(fd),
  close: (fd) => closeSync(fd),
  rename: (from, to) => renameSync(from, to),
  unlink: (path) => unlinkSync(path),
}

// Writes `text` beside the file under a name of its own, flushes it, renames it over the file and
// flushes the folder, so the rename itself is on disk too. Owner-only: the file holds password hashes.
export function writeFileAtomic(file: string, text: string, disk: Disk = nodeDisk): void {
  const folder = dirname(file)
  mkdirSync(folder, { recursive: true })
  const temporary = join(folder, `.${basename(file)}.${process.pid}.${randomBytes(4).toString("hex")}.tmp`)
  const data = Buffer.from(text, "utf8")
  try {
    const fd = disk.open(temporary, "wx", 0o600)
    try {
      for (let offset = 0; offset < data.length; ) offset += disk.write(fd, data, offset)
      disk.fsync(fd)
    } finally {
      disk.close(fd)
    }
    disk.rename(temporary, file)
  } catch (error) {
    try {
      disk.unlink(temporary)
    } catch {
      // never created, or already renamed
    }
    throw error
  }
  const dir = disk.open(folder, "r")
  try {
    disk.fsync(dir)
  } finally {
    disk.close(dir)
  }
}
