import { describe, expect, it } from "vitest"
import { blankToNull, boundHint, boundHolds, dateTime, invalidFields, parseJsonObject, parseMetadataText, readWhole, whole, wholeOr } from "./forms"

describe("form helpers", () => {
  it.each([
    ["  x ", "x"],
    ["   ", null],
    ["", null],
  ])("blankToNull(%j) is %j", (text, want) => {
    expect(blankToNull(text)).toBe(want)
  })

  it.each([
    { text: "  ", want: {} },
    { text: '{"a":1}', want: { a: 1 } },
    { text: "[1,2]", error: true },
    { text: "null", error: true },
    { text: "{bad", error: true },
  ])("parseJsonObject($text)", ({ text, want, error }) => {
    if (error) expect(() => parseJsonObject(text, "Flags must be a JSON object.")).toThrow("Flags must be a JSON object.")
    else expect(parseJsonObject(text, "x")).toEqual(want)
  })

  it.each([
    { text: "", want: {} },
    { text: '{"region":"eu"}', want: { region: "eu" } },
    { text: "region: eu", want: { region: "eu" } },
    { text: "a: 1\r\n\r\n  b : two: three  \na: 3", want: { a: "3", b: "two: three" } },
    { text: "42", error: "Metadata must be JSON or one key: value pair per line." },
    { text: "[1]", error: "Metadata must be JSON or one key: value pair per line." },
    { text: "a:", error: "Each metadata line must look like key: value." },
    { text: ": b", error: "Each metadata line must look like key: value." },
  ])("parseMetadataText($text)", ({ text, want, error }) => {
    if (error) expect(() => parseMetadataText(text)).toThrow(error)
    else expect(parseMetadataText(text)).toEqual(want)
  })
})

// The texts people type into number fields that a looser reading (Number(), a number input) takes
// for something else: every one that is not an optional sign and digits reads as nothing.
export const hostileNumberTexts: ReadonlyArray<[text: string, reading: number | null]> = [
  ["50%", null],
  ["5-", null],
  ["1e1", null],
  ["0x10", null],
  ["5.0", null],
  ["-0", 0],
  [" 7 ", 7],
]

describe("whole numbers", () => {
  it.each([
    ...hostileNumberTexts,
    ["", null],
    ["   ", null],
    ["+12", 12],
    ["-3", -3],
    ["007", 7],
    ["1 000", null],
    ["Infinity", null],
    ["٣", null],
  ])("reads %j as %s", (text, reading) => {
    expect(readWhole(text)).toBe(reading)
    // -0 reads as a plain 0, so it is sent as 0.
    if (reading === 0) expect(Object.is(readWhole(text), 0)).toBe(true)
  })

  it.each([
    { bound: whole(0, 100), holds: ["", " ", "0", "100", " 7 ", "-0", "+5"], breaks: ["101", "-1", "50%", "5-", "1e1", "0x10", "5.0"] },
    { bound: whole(1), holds: ["1", "99999"], breaks: ["0", "-0", "-4"] },
    { bound: dateTime, holds: ["", "2026-02-28T23:59", "2024-02-29T00:00:30"], breaks: ["2026-02-29T10:00", "2026-13-01T00:00", "today", "2026-01-01"] },
  ])("holds $bound.kind bounds ($bound.min to $bound.max)", ({ bound, holds, breaks }) => {
    for (const text of holds) expect(boundHolds(bound, text), text).toBe(true)
    for (const text of breaks) expect(boundHolds(bound, text), text).toBe(false)
  })

  it("names the bound in its hint", () => {
    expect(boundHint(whole(0, 100))).toBe("Whole number, 0 to 100.")
    expect(boundHint(whole(1))).toBe("Whole number, 1 or more.")
    expect(boundHint(dateTime)).toBe("Enter a date and time, or leave it empty.")
  })

  it("lists the fields that block a save, in the bounds' order", () => {
    const bounds = { b: whole(0, 10), a: whole(1), when: dateTime }
    expect(invalidFields(bounds, { a: "0", b: "11", when: "", note: "x" })).toEqual(["b", "a"])
    expect(invalidFields(bounds, { a: "", b: " 3 ", when: "2026-01-01T10:00", note: "x" })).toEqual([])
  })

  it("gives an empty field the body's default and a filled one its reading", () => {
    expect(wholeOr("", 100)).toBe(100)
    expect(wholeOr("  ", null)).toBe(null)
    expect(wholeOr(" 42 ", null)).toBe(42)
    expect(Object.is(wholeOr("-0", 100), 0)).toBe(true)
  })
})
