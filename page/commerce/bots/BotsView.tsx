import type { SectionProps } from "../../foundation/views"

// Placeholder until this view is built; the shell already shows it in the Settings section.
export function BotsView(_props: SectionProps): null {
  return null
}
