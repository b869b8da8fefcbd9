// Every area of the service. A new area is one module in this folder and one line below: its
// routes are then served, its per-app data seeded and saved, and its summary (if any) becomes a
// member of the workspace-ops record, in this order.
import type { Area } from "../area.ts"
import { accountArea } from "./account.ts"
import { appsArea } from "./apps.ts"
import { authArea } from "./auth.ts"
import { devArea } from "./dev.ts"
import { featuresArea } from "./features.ts"
import { integrationsArea } from "./integrations.ts"
import { keysArea } from "./keys.ts"
import { overviewArea } from "./overview.ts"
import { portalArea } from "./portal.ts"
import { releasesArea } from "./releases.ts"
import { storefrontArea } from "./storefront.ts"
import { teamArea } from "./team.ts"
import { workspaceOpsArea } from "./workspace-ops.ts"

const domainAreas: Area[] = [
  authArea,
  accountArea,
  overviewArea,
  appsArea,
  keysArea,
  integrationsArea,
  featuresArea, // growth
  portalArea, // portal
  teamArea, // team
  releasesArea, // releases
  storefrontArea, // storefront
  devArea,
]

export const areas: readonly Area[] = [...domainAreas, workspaceOpsArea(domainAreas)]
