// Where the rows of a windowed table sit when only some of them have ever been drawn and measured.
// A row not measured yet counts as the mean height of the measured ones (or the first guess before
// any). Every operation costs in the number of measured rows, never in the number of rows, so a
// list of 100,000 rows is placed as cheaply as one of 100.

export interface RowRange {
  start: number // first row drawn
  end: number // one past the last row drawn
}

export class RowGeometry {
  private count = 0
  private readonly guess: number
  // Measured rows, ascending by index, with the key each size was measured for.
  private indexes: number[] = []
  private sizes: number[] = []
  private keys: string[] = []
  private sum = 0
  private prefix: number[] | null = null // prefix[k]: sum of sizes[0..k)

  constructor(guess: number) {
    this.guess = guess > 0 ? guess : 1
  }

  get rowCount(): number {
    return this.count
  }

  estimate(): number {
    return this.indexes.length > 0 ? this.sum / this.indexes.length : this.guess
  }

  // A new list of rows. A size stays only while the same row (by key) is at the same index: a
  // reload that changes a row or two keeps the rest in place, a filter that moves rows starts over.
  setRows(count: number, keyAt: (index: number) => string): void {
    this.count = count
    const indexes: number[] = []
    const sizes: number[] = []
    const keys: string[] = []
    let sum = 0
    for (let k = 0; k < this.indexes.length; k++) {
      const index = this.indexes[k]
      if (index >= count || keyAt(index) !== this.keys[k]) continue
      indexes.push(index)
      sizes.push(this.sizes[k])
      keys.push(this.keys[k])
      sum += this.sizes[k]
    }
    this.indexes = indexes
    this.sizes = sizes
    this.keys = keys
    this.sum = sum
    this.prefix = null
  }

  // Records a drawn row's height; says whether anything changed. A zero height (a row not laid
  // out, or hidden) tells nothing and is ignored.
  measure(index: number, key: string, size: number): boolean {
    if (!(size > 0) || index < 0 || index >= this.count) return false
    const k = this.measuredBefore(index)
    if (this.indexes[k] === index) {
      if (this.keys[k] === key && Math.abs(this.sizes[k] - size) < 0.5) return false
      this.sum += size - this.sizes[k]
      this.sizes[k] = size
      this.keys[k] = key
    } else {
      this.indexes.splice(k, 0, index)
      this.sizes.splice(k, 0, size)
      this.keys.splice(k, 0, key)
      this.sum += size
    }
    this.prefix = null
    return true
  }

  // Distance from the top of the first row to the top of row `index` (index = rowCount gives the total height).
  offset(index: number): number {
    const estimate = this.estimate()
    const k = this.measuredBefore(index)
    return index * estimate + this.prefixSum(k) - k * estimate
  }

  total(): number {
    return this.offset(this.count)
  }

  // The row that covers the given distance from the top, clamped to the rows there are.
  indexAt(distance: number): number {
    let low = 0
    let high = this.count - 1
    while (low < high) {
      const mid = (low + high + 1) >> 1
      if (this.offset(mid) <= distance) low = mid
      else high = mid - 1
    }
    return Math.max(0, low)
  }

  // The rows that cover [top, bottom), distances from the top of the first row. At least one row
  // is drawn when there are any, so a table scrolled out of sight still has a row to measure.
  rangeFor(top: number, bottom: number): RowRange {
    if (this.count === 0) return { start: 0, end: 0 }
    const start = this.indexAt(top)
    const end = bottom > top ? this.indexAt(bottom - 0.001) + 1 : start + 1
    return { start, end: Math.max(end, start + 1) }
  }

  private measuredBefore(index: number): number {
    let low = 0
    let high = this.indexes.length
    while (low < high) {
      const mid = (low + high) >> 1
      if (this.indexes[mid] < index) low = mid + 1
      else high = mid
    }
    return low
  }

  private prefixSum(k: number): number {
    if (!this.prefix) {
      const prefix = new Array<number>(this.sizes.length + 1)
      prefix[0] = 0
      for (let i = 0; i < this.sizes.length; i++) prefix[i + 1] = prefix[i] + this.sizes[i]
      this.prefix = prefix
    }
    return this.prefix[k]
  }
}
