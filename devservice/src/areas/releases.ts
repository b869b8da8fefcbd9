// Release channels and the release history: the workspace-ops record's `releases` member.
import type { Area } from "../area.ts"
import type { Json } from "../values.ts"

export interface ReleasesData {
  channels: Json[]
  history: Json[]
}

export const releasesArea: Area = {
  name: "releases",
  blankApp: () => ({ releases: { channels: [], history: [] } }),
  seedApp(app, fixture) {
    app.releases = { ...app.releases, ...fixture.releases }
  },
  summary: {
    member: "releases",
    permission: ["view_releases", "manage_releases"],
    build: ({ app }) => ({ ...structuredClone(app.releases) }),
  },
}
