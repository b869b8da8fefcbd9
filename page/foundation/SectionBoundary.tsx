import { Component, type ComponentChildren } from "preact"

interface Props {
  children: ComponentChildren
}

// A view that throws while rendering shows a short card instead of taking the whole window down.
// The shell keys it by section, so moving to another section starts clean. Its box is the
// section's: the section's entrance plays on it once, whatever the view draws inside later.
export class SectionBoundary extends Component<Props, { failed: boolean }> {
  state = { failed: false }

  static getDerivedStateFromError() {
    return { failed: true }
  }

  componentDidCatch(error: unknown) {
    console.error("section view failed", error)
  }

  render() {
    return (
      <div class="section-view">
        {this.state.failed ? (
          <div class="surface-card section-card empty-note" role="alert">
            This section could not be shown. Choose another section or press "Refresh current view" to try again.
          </div>
        ) : (
          this.props.children
        )}
      </div>
    )
  }
}
