// Typing into a view in its first frame on screen. Testing Library's render runs the view's effects
// before it returns; Preact itself runs them a frame after the view is drawn, and a user (or a fast
// script) can type in that frame.
import { within } from "@testing-library/preact"
import { render, type ComponentChild } from "preact"

// Mounts `view` with Preact's own scheduling, types `text` into the field labelled `label` at once,
// and gives back what the field holds once the effects have run.
export async function typedBeforeEffects(view: ComponentChild, label: string, text: string): Promise<string> {
  const container = document.body.appendChild(document.createElement("div"))
  try {
    render(view, container)
    const field = within(container).getByLabelText(label) as HTMLInputElement | HTMLTextAreaElement
    field.value = text
    field.dispatchEvent(new Event("input", { bubbles: true }))
    // Past the frame, or the timer standing in for it, after which Preact runs the effects.
    await new Promise((resolve) => setTimeout(resolve, 150))
    return field.value
  } finally {
    render(null, container)
    container.remove()
  }
}
