import { cleanup, render, screen } from "@testing-library/preact"
import { afterEach, describe, expect, it } from "vitest"
import { Card } from "./Card"

afterEach(cleanup)

describe("card", () => {
  // The region is named by its heading alone, whatever stands around the heading.
  it.each([
    ["a bare heading", <Card title="Orders" />, "h3"],
    ["a note and an aside", <Card title="Orders" note="Paid and pending." aside={<span>3 total</span>} />, "h3"],
    ["an eyebrow in a hero", <Card title="Ada" level="h2" eyebrow="Account" aside={<span class="pill ok">Verified</span>} />, "h2"],
  ] as const)("names the section by its heading with %s", (_case, card, level) => {
    render(card)
    const title = card.props.title as string
    const region = screen.getByRole("region", { name: title })
    expect(region.querySelector(level)?.textContent).toBe(title)
  })

  it("puts the eyebrow above the heading, and the heading row in the given header class", () => {
    render(<Card title="Sign in" eyebrow="Secure access" headerClass="panel-topline" aside={<span>Desktop app</span>} />)
    const row = screen.getByRole("region", { name: "Sign in" }).firstElementChild!
    expect(row.className).toBe("panel-topline")
    expect([...row.querySelectorAll(".eyebrow, h3")].map((node) => node.textContent)).toEqual(["Secure access", "Sign in"])
  })
})
