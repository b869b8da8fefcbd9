import { describe, expect, it } from "vitest"
import { RowGeometry } from "./geometry"

const keyOf = (index: number) => `r${index}`

function geometry(count: number, guess: number, measured: [number, number][] = []): RowGeometry {
  const g = new RowGeometry(guess)
  g.setRows(count, keyOf)
  for (const [index, size] of measured) g.measure(index, keyOf(index), size)
  return g
}

describe("row geometry", () => {
  it("places unmeasured rows at the mean measured height and measured rows at their own", () => {
    const g = geometry(10, 50)
    expect(g.total()).toBe(500) // the first guess, before anything is measured
    g.measure(0, "r0", 100)
    g.measure(1, "r1", 20)
    // mean 60: rows 0 and 1 as measured, the other eight at 60
    expect(g.offset(1)).toBe(100)
    expect(g.offset(2)).toBe(120)
    expect(g.offset(5)).toBe(300)
    expect(g.total()).toBe(600)
  })

  it.each([
    { top: 0, bottom: 100, start: 0, end: 2, why: "the top screenful" },
    { top: 130, bottom: 170, start: 2, end: 4, why: "a window across a row boundary" },
    { top: 200, bottom: 200, start: 4, end: 5, why: "an empty window still draws the row there" },
    { top: -400, bottom: -100, start: 0, end: 1, why: "a table below the visible part draws its first row" },
    { top: 900, bottom: 1200, start: 9, end: 10, why: "a table above the visible part draws its last row" },
    { top: -50, bottom: 10_000, start: 0, end: 10, why: "a window taller than the table draws every row" },
  ])("draws rows $start to $end for $top..$bottom: $why", ({ top, bottom, start, end }) => {
    expect(geometry(10, 50).rangeFor(top, bottom)).toEqual({ start, end })
  })

  it("finds the row at a distance with rows of different heights", () => {
    const g = geometry(6, 10, [
      [0, 10],
      [1, 200],
      [2, 30],
    ])
    // offsets: 0, 10, 210, 240, then unmeasured rows at the mean 80: 320, 400
    expect([0, 9, 10, 209, 210, 239, 240, 330, 479, 5000].map((d) => g.indexAt(d))).toEqual([0, 0, 1, 1, 2, 2, 3, 4, 5, 5])
  })

  it("keeps a size only while the same row stays at the same index", () => {
    const g = geometry(3, 10, [
      [0, 100],
      [1, 100],
      [2, 100],
    ])
    // Reload: row 1 was replaced, row 2 is gone.
    g.setRows(2, (index) => (index === 1 ? "other" : keyOf(index)))
    g.measure(0, "r0", 100) // unchanged: nothing to redraw
    expect(g.offset(1)).toBe(100)
    expect(g.total()).toBe(200) // row 1 counts as the mean of what is still known
    expect(g.measure(1, "other", 40)).toBe(true)
    expect(g.total()).toBe(140)
  })

  it("ignores rows that were not laid out and says when a size really changed", () => {
    const g = geometry(3, 25)
    expect(g.measure(0, "r0", 0)).toBe(false)
    expect(g.measure(5, "r5", 10)).toBe(false)
    expect(g.total()).toBe(75)
    expect(g.measure(0, "r0", 30)).toBe(true)
    expect(g.measure(0, "r0", 30.2)).toBe(false)
    expect(g.measure(0, "r0", 31)).toBe(true)
  })

  it("is empty without rows", () => {
    const g = geometry(0, 40)
    expect(g.total()).toBe(0)
    expect(g.rangeFor(0, 1000)).toEqual({ start: 0, end: 0 })
  })

  it("answers for 100,000 rows with work in the measured rows only", () => {
    const g = geometry(100_000, 100)
    for (let i = 50_000; i < 50_010; i++) g.measure(i, keyOf(i), 150)
    // The mean is 150 now, so every unmeasured row counts 150 as well.
    expect(g.offset(50_000)).toBe(7_500_000)
    expect(g.rangeFor(7_500_000, 7_501_000)).toEqual({ start: 50_000, end: 50_007 })
    let calls = 0
    g.setRows(100_000, (index) => {
      calls++
      return keyOf(index)
    })
    expect(calls).toBe(10)
  })
})
