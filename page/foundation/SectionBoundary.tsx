import { Component, type ComponentChildren } from "preact"

interface Props {
  children: ComponentChildren
}

// A view that throws while rendering shows a short card instead of taking the whole window down.
// The shell keys it by section, so moving to another section starts clean.
export class SectionBoundary extends Component<Props, { failed: boolean }> {
  state = { failed: false }

  static getDerivedStateFromError() {
    return { failed: true }
  }

  componentDidCatch(error: unknown) {
    console.error("section view failed", error)
  }

  render() {
    if (this.state.failed) {
      return (
        <div class="surface-card section-card empty-note" role="alert">
          This section could not be shown. Choose another section or press "Refresh current view" to try again.
        </div>
      )
    }
    return this.props.children
  }
}
