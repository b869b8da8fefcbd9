export function Root() {
  return <div class="app-root">Loading your desktop session…</div>
}
