// The --data file: the whole state as JSON, replaced atomically so that a crash or a full disk
// leaves either the previous state or the new one, never a torn or empty file.
import { closeSync, fsyncSync, mkdirSync, openSync, renameSync, unlinkSync, writeSync } from "node:fs"
import { randomBytes } from "node:crypto"
import { basename, dirname, join } from "node:path"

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
